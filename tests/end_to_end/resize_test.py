"""Resizes of a live terminal while the program waits at a prompt or with a box shown, in a
terminal that reflows its rows (tmux) and in one that cuts them (pyte): after any sequence of
resizes the screen shows what the program drew once, and nothing above it is touched."""

import os
import re
import shlex
import time

import quirnel_run
from live_terminal import PyteTerminal, TmuxTerminal, wait_until
from quirnel_run import ScratchTestCase

PROMPT = quirnel_run.OUTPUT_PROMPT
BANNER_ROWS = quirnel_run.BANNER.split("\n")[:-1]  # the empty first row, three rows, two empty rows
KINDS = {"reflowing (tmux)": TmuxTerminal, "cutting (pyte)": PyteTerminal}


def give_answers(terminal, out_name, pattern):
    """Answers both prompts as they come."""
    terminal.wait_for(PROMPT.rstrip())
    terminal.send(out_name)
    terminal.send_key("Enter")
    terminal.wait_for(quirnel_run.INPUT_PROMPT.rstrip())
    terminal.send(pattern)
    terminal.send_key("Enter")


def wrapped(text, width):
    return [text[at:at + width].rstrip() for at in range(0, len(text), width)] or [""]


class PromptAfterResizes(ScratchTestCase):
    def expected_rows(self, terminal, answer, width, narrowest):
        """The banner untouched (cut at the narrowest width a cutting terminal had), then the
        prompt and the answer once."""
        if terminal.joined_screen is not None:
            return BANNER_ROWS + [PROMPT + answer]
        return [row[:narrowest].rstrip() for row in BANNER_ROWS] + wrapped(PROMPT + answer, width)

    def assert_shown_once(self, terminal, answer, width, narrowest):
        """The screen as expected once the program has drawn it (within a few seconds)."""
        expected = self.expected_rows(terminal, answer, width, narrowest)
        deadline = time.monotonic() + 3
        while True:
            rows = terminal.joined_screen() if terminal.joined_screen is not None else terminal.screen()
            shown, below = rows[:len(expected)], [row for row in rows[len(expected):] if row]
            if (shown, below) == (expected, []) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(shown, expected)
        self.assertEqual(below, [], "nothing below the answer")

    def test_the_prompt_and_the_answer_show_once_after_any_resizes(self):
        # Narrowing a reflowing terminal showed the prompt and the answer's first row twice;
        # widening it back lost one of the two empty rows under the banner.
        self.write("a.txt", b"a\n")
        answers = {"one row": "0123456789", "two rows": "r" * 60 + "s" * 10}
        sequences = [[40, 100], [30, 100], [60, 30, 120, 100]]
        for kind, terminal_kind in KINDS.items():
            for rows, answer in answers.items():
                for widths in sequences:
                    with self.subTest(terminal=kind, answer=rows, widths=widths):
                        terminal = terminal_kind(self.dir, 100)
                        try:
                            terminal.wait_for(PROMPT.rstrip())
                            terminal.send(answer)
                            terminal.wait_for(answer[-5:])
                            narrowest = 100
                            for width in widths:
                                terminal.resize(width)
                                narrowest = min(narrowest, width)
                                self.assert_shown_once(terminal, answer, width, narrowest)
                            # The next key lands at the cursor, and Backspace takes it away again.
                            terminal.send("Z")
                            terminal.wait_for("Z")
                            self.assert_shown_once(terminal, answer + "Z", widths[-1], narrowest)
                            terminal.send_key("BSpace")
                            terminal.send_key("BSpace")
                            terminal.send("9")
                            answer_typed = answer[:-1] + "9"
                            self.assert_shown_once(terminal, answer_typed, widths[-1], narrowest)
                            terminal.send_key("Enter")
                            terminal.wait_for(quirnel_run.INPUT_PROMPT.rstrip())
                            terminal.send("a.txt")
                            terminal.send_key("Enter")
                            self.assertEqual(terminal.status(), 0)
                            self.assertEqual(self.read(answer_typed), b"a\r\n \r\n")
                        finally:
                            terminal.close()

    def test_a_narrowing_by_a_whole_factor_shows_the_whole_answer(self):
        # 107 cells at 100 columns, then 50: the cursor's column is 7 in both kinds of terminal,
        # and a cutting one kept the first row cut to 50 of its 100 cells.
        answer = "r" * 60 + "s" * 10
        for kind, terminal_kind in KINDS.items():
            with self.subTest(terminal=kind):
                terminal = terminal_kind(self.dir, 100)
                try:
                    terminal.wait_for(PROMPT.rstrip())
                    terminal.send(answer)
                    terminal.wait_for(answer[-5:])
                    terminal.resize(50)
                    own = wrapped(PROMPT + answer, 50)
                    if terminal.joined_screen is not None:
                        self.assert_shown_once(terminal, answer, 50, 50)
                    else:  # the prompt's rows drawn again from the row where a reflow would start them
                        wait_until(lambda: [row for row in terminal.screen() if row][-len(own):] == own, timeout=5,
                                   what="the whole answer at 50 columns")
                    terminal.send_key("Enter")
                finally:
                    terminal.close()


class BoxAfterResizes(ScratchTestCase):
    def box_and_above(self, terminal):
        """The transcript down to its last row (with what a reflow pushed into the history),
        and the box on the screen. Rows in the history are out of the program's reach."""
        transcript = terminal.joined_screen() if terminal.joined_screen is not None else terminal.screen()
        transcript = [row for row in transcript if row.strip()]
        box = [row for row in terminal.screen() if any(frame in row for frame in "\u2502\u250c\u2514")]
        return transcript[:transcript.index("Ok, working.......") + 1], box

    def dismiss_both_reports(self, terminal):
        """Enter on the box, then on the runtime error's: the run ends with status 216."""
        terminal.send_key("Enter")
        terminal.wait_for("Runlib Runtime error 216")
        terminal.send_key("Enter")
        self.assertEqual(terminal.status(), 216)

    def test_after_any_resizes_only_the_refitted_box_is_shown(self):
        # Narrowing 100 to 40 to 25 left pieces of the old box above the refitted one.
        for kind, terminal_kind in KINDS.items():
            with self.subTest(terminal=kind):
                terminal = terminal_kind(self.dir, 100)
                try:
                    give_answers(terminal, "out", "nothing*")
                    terminal.wait_for("[ OK ]")
                    above, _ = self.box_and_above(terminal)
                    for width in [40, 25, 60]:
                        terminal.resize(width)
                        refitted = lambda: len(self.box_and_above(terminal)[1][0].strip()) <= width
                        wait_until(refitted, timeout=5, what="the refitted box")
                        time.sleep(0.3)
                        now_above, box = self.box_and_above(terminal)
                        if terminal.joined_screen is not None:
                            self.assertEqual(now_above, above, "the transcript untouched")
                        self.assertEqual([row for row in box if "\u250c" in row or "\u2514" in row],
                                         [box[0], box[-1]], (width, box))
                        self.assertEqual(len({len(row.strip()) for row in box}), 1, (width, box))
                        self.assertLessEqual(len(box[0].strip()), width)
                        self.assertEqual(sum("Exception occured" in row for row in box), 1)
                    self.dismiss_both_reports(terminal)
                finally:
                    terminal.close()

    def test_a_box_taller_than_the_screen_keeps_its_top_and_its_button_on_it(self):
        # At 16 columns a long pattern's box had more rows than the screen: its top went above
        # it, and the redraw after a resize could not erase it.
        for kind, terminal_kind in KINDS.items():
            with self.subTest(terminal=kind):
                terminal = terminal_kind(self.dir, 60, height=20)
                try:
                    give_answers(terminal, "out", "missing" * 30)
                    terminal.wait_for("[ OK ]")
                    # The low screens, widening: the box without its empty rows, and no copy of it
                    # left in a reflowing terminal's history.
                    low_screen_captions = []
                    for width, height in [(60, 20), (16, 20), (40, 12), (16, 40), (40, 5), (50, 5), (60, 6)]:
                        terminal.resize(width, height)

                        def whole_box():
                            box = [row for row in terminal.screen() if any(f in row for f in "\u2502\u250c\u2514")]
                            return (len(box) <= height - 1 and box and "\u2500 Excep" in box[0]
                                    and "\u2514" in box[-1] and sum("[ OK ]" in row for row in box) == 1)
                        wait_until(whole_box, timeout=5, what=f"the whole box at {width}x{height}")
                        if height < 40:
                            self.assertTrue(any("..." in row for row in terminal.screen()), terminal.screen())
                        if height < 7 and terminal.joined_screen is not None:
                            time.sleep(0.3)
                            low_screen_captions.append(sum("\u2500 Excep" in row for row in terminal.joined_screen()))
                            self.assertEqual(len(set(low_screen_captions)), 1, terminal.joined_screen())
                    terminal.resize(100)
                    self.dismiss_both_reports(terminal)
                finally:
                    terminal.close()

    def test_a_box_on_the_screens_top_row_leaves_no_copy_in_the_history(self):
        # Eight rows of height: the empty row above the box is the screen's top row. tmux took the
        # erase from there for a clear, and the next resize left the old box in its history.
        terminal = TmuxTerminal(self.dir, 100)
        try:
            give_answers(terminal, "out", "nothing*")
            terminal.wait_for("[ OK ]")
            for width in [100, 90, 80]:  # the old box fits each new width: none of its rows wraps
                terminal.resize(width, 8)
                bottom = lambda: terminal.screen()[7]
                wait_until(lambda: "\u2514" in bottom() and len(bottom().strip()) <= width, timeout=5,
                           what=f"the box refitted to {width}x8")
                time.sleep(0.3)
                self.assertEqual(terminal.screen()[0], "", f"the empty row on top at {width}x8")
                self.assertEqual(sum("Exception occured" in row for row in terminal.joined_screen()), 1,
                                 terminal.joined_screen())
            self.dismiss_both_reports(terminal)
        finally:
            terminal.close()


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

    def test_a_resize_in_the_middle_of_a_copy_refits_the_progress_and_it_is_erased_at_the_end(self):
        # Narrowing froze the progress, and it was never erased; at 40 columns none showed.
        for kind, terminal_kind in KINDS.items():
            with self.subTest(terminal=kind):
                terminal = terminal_kind(self.dir, 100, env=self.slow)
                try:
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
                finally:
                    terminal.close()

    def test_a_loading_row_that_wraps_shows_its_progress_behind_its_end(self):
        # A name that took the row past the right edge never had its progress shown.
        name = "n" * 120 + ".txt"
        os.link(self.path("big.txt"), self.path(name))
        os.remove(self.path("big.txt"))
        for kind, terminal_kind in KINDS.items():
            with self.subTest(terminal=kind):
                terminal = terminal_kind(self.dir, 100, env=self.slow)
                try:
                    give_answers(terminal, "out", name)
                    wait_until(lambda: any(re.fullmatch(r"n{29}\.txt [0-9.]+ MiB of [0-9.]+ MiB \([0-9]+%\)", row)
                                           for row in terminal.screen()), what="the progress behind the name")
                    terminal.wait_for("Writing: out", timeout=60)
                    self.assertEqual(self.progress_rows(terminal), [])
                    self.assertEqual(terminal.status(), 0)
                    self.assertEqual(self.read("out"), self.reference)
                finally:
                    terminal.close()

    def test_a_stop_and_a_continue_under_job_control_show_the_row_again_below_the_shell(self):
        # The progress was drawn onto the shell's job row, the "Loading: " row never came back,
        # and a stale "(57%)" stayed.
        env = dict(self.slow, PS1="$ ")
        terminal = TmuxTerminal(self.dir, 100, command="bash --norc --noprofile -i", env=env)
        try:
            terminal.wait_for("$")
            terminal.send(shlex.quote(quirnel_run.BINARY))
            terminal.send_key("Enter")
            self.answer(terminal)
            terminal.send_key("C-z")
            terminal.wait_for("Stopped")
            stopped = terminal.screen()
            self.assertEqual([row for row in stopped if "%" in row], [], "no progress left on the screen")
            terminal.send("fg")
            terminal.send_key("Enter")
            terminal.wait_for("Writing: out", timeout=60)
            wait_until(lambda: [row for row in terminal.screen() if row][-1] == "$", what="the shell's prompt")
            rows = [row for row in terminal.screen() if row]
            fg = max(index for index, row in enumerate(rows) if row == "$ fg")
            self.assertIn("Loading: big.txt", rows[fg + 1:], rows)
            self.assertEqual([row for row in rows if "%" in row], [])
            self.assertEqual(rows[-2:], ["Writing: out", "$"], "nothing of the program reaches the shell")
            self.assertEqual(self.read("out"), self.reference)
        finally:
            terminal.close()


if __name__ == "__main__":
    quirnel_run.main()
