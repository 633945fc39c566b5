"""Resizes of a live terminal while the program waits at a prompt or with a box shown, in a
terminal that reflows its rows (tmux) and in one that cuts them (pyte): after any sequence of
resizes the screen is the program's model of it, painted at the size now. Each step of a
sequence that is checked (a resize, a key) is a subtest of its own: a screen other than the
model at one step is reported, and the steps after it are still taken and checked."""

import contextlib
import os
import re
import shlex
import signal
import time
import unittest

import quirnel_run
import screen_model
from live_terminal import PyteTerminal, TmuxTerminal, wait_until
from quirnel_run import ScratchTestCase

PROMPT = quirnel_run.OUTPUT_PROMPT
BANNER_ROWS = quirnel_run.BANNER.split("\n")[:-1]  # the empty first row, three rows, two empty rows
KINDS = {"reflowing (tmux)": TmuxTerminal, "cutting (pyte)": PyteTerminal}


def shows(terminal, text):
    """Whether the screen shows the text, also across the rows that it wraps into."""
    return text.replace(" ", "") in "".join(terminal.screen()).replace(" ", "")


def give_answers(terminal, out_name, pattern):
    """Answers both prompts as they come."""
    wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
    terminal.send(out_name)
    terminal.send_key("Enter")
    wait_until(lambda: shows(terminal, quirnel_run.INPUT_PROMPT), what="the second prompt")
    terminal.send(pattern)
    terminal.send_key("Enter")


def settled(problem_now):
    """Waits a few seconds for problem_now() to give None (the screen is the model's); fails
    with what it gave last."""
    problem = [None]

    def holds():
        problem[0] = problem_now()
        return problem[0] is None
    try:
        wait_until(holds, timeout=5)
    except AssertionError:
        raise AssertionError(problem[0]) from None


def settled_screen(terminal, rows, **kwargs):
    settled(lambda: screen_model.screen_problem(terminal, rows, **kwargs))


def settled_box(terminal, rows_above, caption):
    settled(lambda: screen_model.box_problem(terminal, rows_above, caption))


@contextlib.contextmanager
def terminal_in_subtest(test, kind, width, height=40, /, env=None, **subtest):
    """A terminal of the kind (a key of KINDS) running the program at the size, in a subtest
    named by the kind and subtest; closed at the subtest's end, whatever happened in it."""
    with test.subTest(terminal=kind, **subtest):
        terminal = KINDS[kind](test.dir, width, height, env=env)
        try:
            yield terminal
        finally:
            terminal.close()


@contextlib.contextmanager
def program_in_a_shell(directory, width, height=40, env=None, command_line=None):
    """A tmux window whose interactive shell (prompt "$ ") has been given the command line that
    starts the program (by default the program alone); closed at the end, whatever happened."""
    terminal = TmuxTerminal(directory, width, height, command="bash --norc --noprofile -i", env=dict(env or {}, PS1="$ "))
    try:
        terminal.wait_for("$")
        terminal.send(command_line or shlex.quote(quirnel_run.BINARY))
        terminal.send_key("Enter")
        yield terminal
    finally:
        terminal.close()


class PromptAfterResizes(ScratchTestCase):
    def test_the_prompt_and_the_answer_show_once_after_any_resizes(self):
        # Narrowing a reflowing terminal showed the prompt and the answer's first row twice;
        # widening it back lost one of the two empty rows under the banner.
        self.write("a.txt", b"a\n")
        answers = {"one row": "0123456789", "two rows": "r" * 60 + "s" * 10}
        sequences = [[40, 100], [30, 100], [60, 30, 120, 100]]
        for kind in KINDS:
            for rows, answer in answers.items():
                for widths in sequences:
                    with terminal_in_subtest(self, kind, 100, answer=rows, widths=widths) as terminal:
                        terminal.wait_for(PROMPT.rstrip())
                        terminal.send(answer)
                        terminal.wait_for(answer[-5:])
                        for width in widths:
                            with self.subTest(width=width):
                                terminal.resize(width)
                                settled_screen(terminal, BANNER_ROWS + [PROMPT + answer])
                        # The next key lands at the cursor, and Backspace takes it away again.
                        with self.subTest(step="a key"):
                            terminal.send("Z")
                            settled_screen(terminal, BANNER_ROWS + [PROMPT + answer + "Z"])
                        terminal.send_key("BSpace")
                        terminal.send_key("BSpace")
                        terminal.send("9")
                        answer_typed = answer[:-1] + "9"
                        with self.subTest(step="two Backspaces and a key"):
                            settled_screen(terminal, BANNER_ROWS + [PROMPT + answer_typed])
                        terminal.send_key("Enter")
                        terminal.wait_for(quirnel_run.INPUT_PROMPT.rstrip())
                        terminal.send("a.txt")
                        terminal.send_key("Enter")
                        self.assertEqual(terminal.status(), 0)
                        self.assertEqual(self.read(answer_typed), b"a\r\n \r\n")

    def test_a_narrowing_by_a_whole_factor_shows_the_whole_answer(self):
        # 107 cells at 100 columns, then 50: the cursor's column is 7 in both kinds of terminal,
        # and a cutting one kept the first row cut to 50 of its 100 cells.
        answer = "r" * 60 + "s" * 10
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 100) as terminal:
                terminal.wait_for(PROMPT.rstrip())
                terminal.send(answer)
                terminal.wait_for(answer[-5:])
                terminal.resize(50)
                settled_screen(terminal, BANNER_ROWS + [PROMPT + answer])
                terminal.send_key("Enter")


class BoxAfterResizes(ScratchTestCase):
    TRANSCRIPT = BANNER_ROWS + [PROMPT + "out", quirnel_run.INPUT_PROMPT + "nothing*", "", "", "Ok, working.......", ""]

    def show_the_box(self, terminal, pattern):
        """Answers "out" and a pattern that fails the run, and waits for the box."""
        give_answers(terminal, "out", pattern)
        wait_until(lambda: shows(terminal, "[ OK ]"), what="the box")

    def dismiss_both_reports(self, terminal):
        """Enter on the box, then on the runtime error's: the run ends with status 216."""
        terminal.send_key("Enter")
        wait_until(lambda: shows(terminal, "Runtime") or shows(terminal, "Run"), what="the runtime error's box")
        terminal.send_key("Enter")
        self.assertEqual(terminal.status(), 216)

    def test_after_any_resizes_only_the_refitted_box_is_shown(self):
        # Narrowing 100 to 40 to 25 left pieces of the old box above the refitted one.
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 100) as terminal:
                self.show_the_box(terminal, "nothing*")
                for width in [40, 25, 60]:
                    with self.subTest(width=width):
                        terminal.resize(width)
                        settled_box(terminal, self.TRANSCRIPT, "Exception occured")
                self.dismiss_both_reports(terminal)

    def test_a_box_taller_than_the_screen_keeps_its_top_and_its_button_on_it(self):
        # At 16 columns a long pattern's box had more rows than the screen: its top went above
        # it, and the redraw after a resize could not erase it.
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 60, 20) as terminal:
                self.show_the_box(terminal, "missing" * 30)
                transcript = BANNER_ROWS + [PROMPT + "out", quirnel_run.INPUT_PROMPT + "missing" * 30, "", "",
                                            "Ok, working.......", ""]
                for width, height in [(60, 20), (16, 20), (40, 12), (16, 40), (40, 5), (50, 5), (60, 6)]:
                    with self.subTest(size=(width, height)):
                        terminal.resize(width, height)
                        settled_box(terminal, transcript, "Exception occured")
                        self.assertEqual(sum("[ OK ]" in row for row in terminal.screen()), 1)
                        if height < 40:  # cut: an ellipsis, or the message left out for the whole detail line
                            shown = terminal.screen()
                            self.assertTrue(any("..." in row for row in shown) or
                                            (not any("File not found" in row for row in shown) and
                                             any("matched the pattern" in row for row in shown)), shown)
                terminal.resize(100)
                self.dismiss_both_reports(terminal)

    def test_a_dismissed_box_is_fitted_again_as_the_one_that_waits(self):
        # Dismissed at 180 columns and seen at 50, the first box's rows showed blank, or cut.
        def problem(terminal):
            shown = terminal.screen()
            tops = [index for index, row in enumerate(shown) if "\u250c" in row]
            if len(tops) != 2:
                return f"not two boxes: {shown}"
            bottom = next((index for index in range(tops[0], tops[1]) if "\u2514" in shown[index]), None)
            if bottom is None:
                return f"no bottom to the first box: {shown}"
            first = shown[tops[0]:bottom + 1]
            if len({len(row) for row in first}) != 1 or len(first[0]) > terminal.width():
                return f"the first box not fitted to {terminal.width()}: {first}"
            text = " ".join(" ".join(row.strip()[1:-1].split()) for row in first[1:-1])
            for want in ["? File not found exception (EFileNotFound) occured", "nothing*: nothing matched the pattern"]:
                if want not in text:
                    return f"{want!r} not in the first box: {first}"
            return screen_model.box_problem(terminal, self.TRANSCRIPT + [""] + [screen_model.Cut(row) for row in first],
                                            "Runtime error")

        for kind in KINDS:
            with terminal_in_subtest(self, kind, 180) as terminal:
                self.show_the_box(terminal, "nothing*")
                terminal.send_key("Enter")
                wait_until(lambda: shows(terminal, "Runlib"), what="the runtime error's box")
                for width in [50, 120, 30]:
                    terminal.resize(width)
                    settled(lambda: problem(terminal))
                terminal.send_key("Enter")
                self.assertEqual(terminal.status(), 216)

    def test_narrowings_in_a_row_leave_no_piece_of_the_old_box(self):
        # 80x25, then 30x8, 25x8, 80x25 (and the others): a piece of the old box's top and its
        # first text row stayed above the box drawn again; narrowed below the box's width and
        # widened again, the transcript went into tmux's history and the box to the top.
        self.write("in/a.txt", b"a\n")
        os.chmod(self.write("in/b.txt", b"b\n"), 0o444)
        self.write("in/c.txt", b"c\n")
        sizes = [[(80, 25), (30, 8), (25, 8), (80, 25)], [(30, 8), (20, 5), (80, 25)], [(80, 8), (20, 5), (80, 8)],
                 [(30, 25), (20, 5), (80, 25)], [(80, 25), (55, 25), (80, 25)], [(70, 25), (60, 25), (50, 25), (80, 25)],
                 [(120, 30), (25, 30)], [(80, 24), (20, 40)], [(9, 20), (5, 20), (80, 20)]]
        transcript = BANNER_ROWS + [PROMPT + "out", quirnel_run.INPUT_PROMPT + "in/*", "", "", "Ok, working.......",
                                    "", "Loading: a.txt"]
        # Each in tmux, where they were met; a few in pyte.
        cases = [("reflowing (tmux)", steps) for steps in sizes]
        cases += [("cutting (pyte)", steps) for steps in sizes[::3]]
        for kind, steps in cases:
            with terminal_in_subtest(self, kind, *steps[0], sizes=steps) as terminal:
                self.show_the_box(terminal, "in/*")
                for width, height in steps[1:]:
                    with self.subTest(size=(width, height)):
                        terminal.resize(width, height)
                        settled_box(terminal, transcript, "Exception occured")
                self.dismiss_both_reports(terminal)
            os.remove(self.path("out"))


class CasesMetInUse(ScratchTestCase):
    """Cases found by hand and by outside trials, each of which left the screen other than the
    program's model."""

    @contextlib.contextmanager
    def at_the_prompt(self, kind, width, height, answer, /, **subtest):
        """A terminal of the kind at the size, in a subtest, showing the first prompt with the
        answer typed at it."""
        with terminal_in_subtest(self, kind, width, height, **subtest) as terminal:
            wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
            terminal.send(answer)
            settled_screen(terminal, BANNER_ROWS + [PROMPT + answer])
            yield terminal

    def test_a_backspace_that_arrives_with_a_resize_is_applied_at_the_new_width(self):
        # It was applied at the old width and the prompt showed twice (tmux, 3 of 3).
        for kind in KINDS:
            with self.at_the_prompt(kind, 150, 40, "b" * 200) as terminal:
                terminal.resize(40, 40, settle=False)
                terminal.send_key("BSpace")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "b" * 199])

    def test_backspaces_across_rows_above_the_screens_top_show_the_prompt_again(self):
        # At 16x6, 100 typed and 95 Backspaces: the prompt stayed hidden above the top.
        for kind in KINDS:
            with self.at_the_prompt(kind, 16, 6, "x" * 100) as terminal:
                for _ in range(95):
                    terminal.send_key("BSpace")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "x" * 5])

    def test_erased_cells_do_not_count_when_the_rows_are_painted_again(self):
        # 41 typed and 40 Backspaces at 181 columns, narrowed to 50, Enter, widened to 120: the
        # first prompt and its answer were erased in tmux.
        self.write("a.txt", b"a\n")
        for kind in KINDS:
            with self.at_the_prompt(kind, 181, 40, "y" * 41) as terminal:
                for _ in range(40):
                    terminal.send_key("BSpace")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "y"])
                terminal.resize(50, 40)
                terminal.send_key("Enter")
                wait_until(lambda: shows(terminal, quirnel_run.INPUT_PROMPT), what="the second prompt")
                terminal.resize(120, 40)
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "y", quirnel_run.INPUT_PROMPT])

    def test_an_end_by_a_signal_right_after_a_narrowing_at_a_box_leaves_the_shell_a_clean_row(self):
        # The box's way out, made for its rows as painted, ran before the narrowing's paint:
        # inside tmux's reflow of the old box, so the shell's prompt showed behind a piece of
        # its bottom row (8 of 8 with SIGTERM, 5 of 5 with Ctrl-C).
        for name in "abc":
            self.write(f"{name}.txt", name.encode() + b"\n")
        os.chmod(self.path("b.txt"), 0o444)
        command_line = f"clear; {shlex.quote(quirnel_run.BINARY)}"
        for ending in ["SIGTERM", "C-c"]:
            with self.subTest(ending=ending), program_in_a_shell(self.dir, 80, 24, command_line=command_line) as terminal:
                wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
                terminal.send("out\r*.txt\r")
                terminal.wait_for("Exception occured")
                terminal.resize(30, 24, settle=False)
                if ending == "SIGTERM":
                    os.kill(terminal.pid(), signal.SIGTERM)
                else:
                    terminal.send_key(ending)
                wait_until(lambda: [row for row in terminal.screen() if row][-1:] == ["$"], what="a clean prompt")

    def test_a_stop_and_a_continue_from_outside_show_an_answer_of_several_rows_once(self):
        # With an answer of two rows or more, its first rows showed twice after the continue.
        for kind in KINDS:
            with self.at_the_prompt(kind, 40, 20, "s" * 90) as terminal:
                os.kill(terminal.pid(), signal.SIGSTOP)
                time.sleep(0.2)
                os.kill(terminal.pid(), signal.SIGCONT)
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "s" * 90])
                terminal.send("t")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "s" * 90 + "t"])

    def test_ctrl_z_without_job_control_changes_nothing(self):
        # The stop was discarded, but the terminal had been given back: keys echoed, a resize's
        # answer was printed and the prompt showed twice (the program as a tmux pane's own
        # command; pyte runs it without job control too).
        for kind in KINDS:
            with self.at_the_prompt(kind, 60, 20, "abc") as terminal:
                terminal.send("\x1a")
                time.sleep(0.3)
                terminal.resize(50, 20)
                terminal.send("d")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "abcd"])

    def test_narrow_widths_with_a_backspace_to_a_rows_start(self):
        # At widths of 1 or 2 columns a Backspace to a row's start left the rows apart.
        for kind in KINDS:
            for width in [1, 2, 3]:
                with self.at_the_prompt(kind, 60, 30, "w" * 6, width=width) as terminal:
                    terminal.resize(width, 30)
                    with self.subTest(step="the narrowing"):
                        settled_screen(terminal, BANNER_ROWS + [PROMPT + "w" * 6])
                    terminal.send_key("BSpace")
                    with self.subTest(step="a Backspace"):
                        settled_screen(terminal, BANNER_ROWS + [PROMPT + "w" * 5])
                    terminal.send("v")
                    with self.subTest(step="a key"):
                        settled_screen(terminal, BANNER_ROWS + [PROMPT + "w" * 5 + "v"])

    def test_low_screens_narrowed_and_widened_by_a_whole_factor(self):
        # A cutting terminal of 2 to 6 rows narrowed by a whole factor, or widened by one before
        # its kind was known, kept a cut answer.
        for kind in KINDS:
            for height, widths in [(4, [80, 40]), (6, [100, 50, 25]), (5, [40, 80])]:
                with self.at_the_prompt(kind, widths[0], height, "q" * 70, height=height, widths=widths) as terminal:
                    for width in widths[1:]:
                        with self.subTest(width=width):
                            terminal.resize(width, height)
                            settled_screen(terminal, BANNER_ROWS + [PROMPT + "q" * 70])


class LongCopy(ScratchTestCase):
    """A copy slowed down to a few seconds, so that it is resized or stopped in the middle."""

    SLOW = {"QUIRNEL_INJECT_SLOW_READ": "128000", "ASAN_OPTIONS": "verify_asan_link_order=0"}  # a read: 32 blocks

    def setUp(self):
        super().setUp()
        self.write("big.txt", b"".join(b"%07d %s\n" % (i, b"b" * (i % 90)) for i in range(600000)))
        self.slow = dict(self.SLOW, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"])
        status, _, err = quirnel_run.run_quirnel(b"ref\nbig.txt\n", self.dir)
        self.assertEqual(status, 0, err)
        self.reference = self.read("ref")

    def progress_rows(self, terminal):
        return [row for row in terminal.screen() if "%" in row]

    def answer(self, terminal):
        give_answers(terminal, "out", "big.txt")
        wait_until(lambda: self.progress_rows(terminal), what="the progress")

    def stop_in_the_middle(self, terminal):
        """Answers in the shell's terminal, and stops the copy with Ctrl-Z once its progress shows."""
        self.answer(terminal)
        terminal.send_key("C-z")
        terminal.wait_for("Stopped")

    def test_a_resize_in_the_middle_of_a_copy_refits_the_progress_and_it_is_erased_at_the_end(self):
        # Narrowing froze the progress, and it was never erased; at 40 columns none showed.
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 100, env=self.slow) as terminal:
                self.answer(terminal)
                self.assertRegex(self.progress_rows(terminal)[0],
                                 r"^Loading: big\.txt [0-9.]+ MiB of [0-9.]+ MiB \([0-9]+%\)$")
                terminal.resize(40)
                wait_until(lambda: re.match(r"^Loading: big\.txt [0-9.]+ MiB \([0-9]+%\)$",
                                            "".join(self.progress_rows(terminal)[:1])), what="the shorter form")
                self.assertEqual(len(self.progress_rows(terminal)), 1, terminal.screen())
                terminal.resize(19)  # not even " 64%" fits behind "Loading: big.txt"
                wait_until(lambda: not self.progress_rows(terminal), what="the progress erased")
                terminal.resize(100)
                terminal.wait_for("Writing: out", timeout=60)
                self.assertEqual(terminal.status(), 0)
                self.assertEqual(self.progress_rows(terminal), [])
                self.assertEqual(self.read("out"), self.reference)

    def test_a_loading_row_that_fills_its_screen_row_keeps_its_last_character(self):
        # At one column every row is full: each progress update erased from the cursor, which
        # waits on the row's last cell, and took the name's last character away.
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 100, env=self.slow) as terminal:
                self.answer(terminal)
                terminal.resize(1)
                time.sleep(1)  # several progress updates at the new width
                self.assertIn("Loading:big.txt", "".join(terminal.screen()))
                terminal.resize(100)
                terminal.wait_for("Writing: out", timeout=60)
                self.assertEqual(terminal.status(), 0)

    def test_a_loading_row_that_wraps_shows_its_progress_behind_its_end(self):
        # A name that took the row past the right edge never had its progress shown.
        name = "n" * 120 + ".txt"
        os.link(self.path("big.txt"), self.path(name))
        os.remove(self.path("big.txt"))
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 100, env=self.slow) as terminal:
                give_answers(terminal, "out", name)
                wait_until(lambda: any(re.fullmatch(r"n{29}\.txt [0-9.]+ MiB of [0-9.]+ MiB \([0-9]+%\)", row)
                                       for row in terminal.screen()), what="the progress behind the name")
                terminal.wait_for("Writing: out", timeout=60)
                self.assertEqual(self.progress_rows(terminal), [])
                self.assertEqual(terminal.status(), 0)
                self.assertEqual(self.read("out"), self.reference)

    def test_a_resize_while_stopped_in_the_middle_of_a_copy_adds_no_row(self):
        # Ctrl-Z, a narrowing, fg: every progress update afterwards added a row (tmux 3 of 3).
        with program_in_a_shell(self.dir, 100, env=self.slow) as terminal:
            self.stop_in_the_middle(terminal)
            terminal.resize(60, 30)
            terminal.send("fg")
            terminal.send_key("Enter")
            transcript = BANNER_ROWS + [PROMPT + "out", quirnel_run.INPUT_PROMPT + "big.txt", "", "",
                                        "Ok, working.......", "", "Loading: big.txt", ""]
            for update in range(3):  # a few progress updates later, still the one row
                with self.subTest(update=update):
                    settled_screen(terminal, transcript, progress_row=len(transcript) - 2)
                time.sleep(0.4)
            terminal.wait_for("Writing: out", timeout=60)
            self.assertEqual(self.read("out"), self.reference)

    def test_a_stop_and_a_continue_under_job_control_paint_the_screen_over_the_shells_rows(self):
        # The progress was drawn onto the shell's job row, the "Loading: " row never came back,
        # and a stale "(57%)" stayed. After the continue the screen is the program's again,
        # painted over what the shell wrote while it was stopped.
        with program_in_a_shell(self.dir, 100, env=self.slow) as terminal:
            self.stop_in_the_middle(terminal)
            stopped = terminal.screen()
            self.assertEqual([row for row in stopped if "%" in row], [], "no progress left on the screen")
            terminal.send("fg")
            terminal.send_key("Enter")
            transcript = BANNER_ROWS + [PROMPT + "out", quirnel_run.INPUT_PROMPT + "big.txt", "", "",
                                        "Ok, working.......", "", "Loading: big.txt"]
            settled_screen(terminal, transcript + [""], progress_row=len(transcript) - 1)
            self.assertNotIn("$ fg", terminal.screen())
            terminal.wait_for("Writing: out", timeout=60)
            settled_screen(terminal, transcript + ["", "Writing: out", "$ "])
            self.assertEqual(self.read("out"), self.reference)

    def wrapped_command_lines(self):
        """The program under wrappers that stop at once on Ctrl-Z, as make or a script runs it:
        the shell sees the wrapper stopped and takes the terminal back before the program has
        given it back."""
        program = shlex.quote(quirnel_run.BINARY)
        script = self.write("wrap.sh", f"#!/bin/sh\n{program}\necho done\n".encode())
        os.chmod(script, 0o755)
        return {"sh -c": f"sh -c '{program}; echo done'", "bash -c": f"bash -c '{program}; echo done'",
                "a script file": shlex.quote(script)}

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"),
                     "ThreadSanitizer runs a handler only at the next call it intercepts: the stop and the continue "
                     "land where they cannot in the program itself")
    def test_ctrl_z_and_fg_under_a_wrapper_resume_the_run_at_once(self):
        # The give-back's tcsetattr drew SIGTTOU once the shell had the terminal, and fg's
        # continue only let the program stop again: 6 of 6 at a prompt, 4 of 4 in a copy. In
        # the background (bg) the program waits and draws nothing until fg.
        for wrapper, command_line in self.wrapped_command_lines().items():
            for where, background in [("prompt", False), ("copy", False), ("prompt", True), ("copy", True)]:
                with self.subTest(wrapper=wrapper, where=where, background=background), \
                        program_in_a_shell(self.dir, 100, env=self.slow, command_line=command_line) as terminal:
                    if where == "copy":
                        self.answer(terminal)
                    else:
                        wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
                    program = terminal.pid()
                    terminal.send_key("C-z")
                    wait_until(lambda: process_state(program) == "T", what="the stop")
                    terminal.wait_for("Stopped")
                    if background:
                        terminal.send("bg")
                        terminal.send_key("Enter")
                        wait_until(lambda: process_state(program) != "T", what="the continue in the background")
                        time.sleep(0.5)
                        shown = terminal.screen()
                        self.assertEqual([row for row in shown if "%" in row], [], "nothing drawn in the background")
                        self.assertEqual([row for row in shown if row][-1], "$", "the shell's prompt last")
                    terminal.send("fg")
                    terminal.send_key("Enter")
                    for _ in range(5):  # resumed, and not stopped again
                        time.sleep(0.1)
                        self.assertNotEqual(process_state(program), "T", terminal.screen())
                    wait_until(lambda: not shows(terminal, "Stopped"), what="the screen painted again")
                    if where == "prompt":
                        give_answers(terminal, "out", "big.txt")
                    terminal.wait_for("Writing: out", timeout=60)
                    terminal.wait_for("done")
                    self.assertEqual(self.read("out"), self.reference)
                    os.remove(self.path("out"))


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class WideCharacters(ScratchTestCase):
    def test_a_wide_character_at_one_and_two_columns_shows_as_the_model_and_stays_in_the_answer(self):
        # At one column it was sent although the model showed it nowhere, and the character before
        # it vanished; in pyte one that did not fit a row's last cell went into that cell.
        wide = "\u4e2d"
        self.write(wide + ".txt", b"a\n")
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 60, 30) as terminal:
                wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
                terminal.resize(1, 30)
                for keys, answer in [("a" + wide, "a" + wide), (None, "a"), (wide + "b", "a" + wide + "b")]:
                    if keys is None:
                        terminal.send_key("BSpace")
                    else:
                        terminal.send(keys)
                    with self.subTest(width=1, answer=answer):
                        settled_screen(terminal, BANNER_ROWS + [PROMPT + answer])
                terminal.resize(2, 30)  # the answer's "b" alone on its row: no room for a wide one
                terminal.send(wide)
                with self.subTest(width=2, answer=answer + wide):
                    settled_screen(terminal, BANNER_ROWS + [PROMPT + answer + wide])
                terminal.send_key("BSpace")
                with self.subTest(width=2, answer=answer):
                    settled_screen(terminal, BANNER_ROWS + [PROMPT + answer])
                terminal.send(wide)
                terminal.send_key("Enter")
                wait_until(lambda: shows(terminal, quirnel_run.INPUT_PROMPT), what="the second prompt")
                terminal.send("*.txt")
                terminal.send_key("Enter")
                self.assertEqual(terminal.status(), 0)
                # The rows written, not typed, wrap the same way.
                transcript = [PROMPT + answer + wide, quirnel_run.INPUT_PROMPT + "*.txt", "", "",
                              "Ok, working.......", "", "Loading: " + wide + ".txt", "", "Writing: " + answer + wide]
                settled_screen(terminal, BANNER_ROWS + transcript + [""])
                self.assertEqual(self.read(answer + wide), b"a\r\n \r\n")
                os.remove(self.path(answer + wide))

    def test_a_controls_form_at_a_rows_edge_moves_to_the_next_row_whole(self):
        # A Tab's "^I" behind 38 cells at 40 columns, or a bidirectional control's \x form, was
        # split across two rows as plain text is.
        for kind in KINDS:
            with terminal_in_subtest(self, kind, 40, 20) as terminal:
                wait_until(lambda: shows(terminal, PROMPT), what="the first prompt")
                terminal.send("ab\t")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "ab", "^I"])
                terminal.resize(45, 20)
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "ab^I"])
                terminal.send("\u202e")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "ab^I", "\\xE2\\x80\\xAE"])
                terminal.resize(40, 20)
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "ab", "^I\\xE2\\x80\\xAE"])
                terminal.send_key("BSpace")
                terminal.send("c")
                settled_screen(terminal, BANNER_ROWS + [PROMPT + "ab", "^Ic"])


if __name__ == "__main__":
    quirnel_run.main()
