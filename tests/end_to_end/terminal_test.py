"""Terminal mode in a real pseudo-terminal: the line editor, safe display, closing the
console, and the terminal given back on every way out."""

import fcntl
import os
import resource
import signal
import time
import unittest

import termios

import quirnel_run
from quirnel_run import ScratchTestCase
from terminal_session import INPUT_PROMPT, OUTPUT_PROMPT, TerminalSession

BACKSPACE = b"\x7f"


class Dialogue(ScratchTestCase):
    def session(self, **kwargs):
        return TerminalSession(self.dir, **kwargs)

    def merge(self, out_keys, pattern_keys, **kwargs):
        """A whole run with the two answers typed as given."""
        run = self.session(**kwargs)
        run.answer(OUTPUT_PROMPT, out_keys)
        run.answer(INPUT_PROMPT, pattern_keys)
        return run.finish()

    def test_a_run_shows_the_rows_as_typed(self):
        self.write("a.txt", b"line\n")
        run = self.merge(b"merged\r", b"*.txt\r")
        self.assertEqual(run.status, 0)
        self.assertEqual(
            run.screen()[:15],
            [
                "",
                "  Quirnel, a very simple program designed to merge multpile TEXT files",
                " into one file.",
                " (c) the Quirnel authors",
                "",
                "",
                "What is the name of the output file? merged",
                "What {wildcards accapted} is the input path/files? *.txt",
                "",
                "",
                "Ok, working.......",
                "",
                "Loading: a.txt",
                "",
                "Writing: merged",
            ],
        )
        self.assertEqual(self.read("merged"), b"line\r\n \r\n")
        self.assertTrue(run.terminal_restored())

    def test_backspace_across_a_wrapped_row_and_an_answer_that_ends_on_the_row_boundary(self):
        # The first prompt has 37 cells: at width 40, three typed bytes end exactly on the edge.
        self.write("a.txt", b"a")
        run = self.session(width=40)
        run.answer(OUTPUT_PROMPT, b"abcdef" + BACKSPACE * 4)
        run.settle()
        self.assertEqual(run.screen()[7:9], ["What is the name of the output file? ab", ""])
        run.send(b"c\r")
        run.answer(INPUT_PROMPT, b"a.txt" + b"xyz" + BACKSPACE * 3 + b"\r")
        run.finish()
        self.assertEqual(run.status, 0)
        screen = run.screen()  # the first banner line takes two rows at this width
        self.assertEqual(screen[7], "What is the name of the output file? abc")
        self.assertEqual(screen[8] + screen[9], "What {wildcards accapted} is the input path/files? a.txt")
        self.assertEqual(screen[10:13], ["", "", "Ok, working......."])
        self.assertEqual(self.read("abc"), b"a\r\n \r\n")

    def test_cursor_and_function_keys_leave_no_trace(self):
        self.write("a.txt", b"a")
        run = self.merge(b"o\x1b[Au\x1b[1;5D\x1bOPt\x1b[15~\x1b[[A\r", b"a.txt\r")
        self.assertEqual(run.screen()[6], "What is the name of the output file? out")
        self.assertEqual(self.read("out"), b"a\r\n \r\n")
        typed = run.output.getvalue().split(OUTPUT_PROMPT, 1)[1].split(b"\r\n", 1)[0]
        self.assertEqual(typed, b"out")

    def test_an_answer_holds_at_most_255_bytes(self):
        self.write("a.txt", b"a")
        run = self.session(width=80)
        run.answer(OUTPUT_PROMPT, b"o" * 300 + b"\r")
        run.answer(INPUT_PROMPT, b"a.txt\r")
        run.finish()
        self.assertEqual(run.status, 0)
        self.assertEqual(self.read("o" * 255), b"a\r\n \r\n")
        rows = run.screen()
        self.assertEqual("".join(rows[6:10]), quirnel_run.OUTPUT_PROMPT + "o" * 255)

    def test_a_name_with_an_escape_sequence_is_shown_visibly_and_never_acted_on(self):
        self.write("\x1b[2J\x1b]0;owned\x07evil.txt", b"e")
        run = self.merge(b"out\r", b"*evil*\r")
        self.assertEqual(run.status, 0)
        screen = run.screen()
        self.assertIn("Loading: ^[[2J^[]0;owned^Gevil.txt", screen)
        self.assertEqual(screen[1], "  Quirnel, a very simple program designed to merge multpile TEXT files")
        self.assertNotIn(b"\x1b]0;owned", run.output.getvalue())

    def test_names_with_controls_invalid_utf8_and_bidirectional_controls_are_opened_and_shown_visibly(self):
        names = {
            b"\x01ctl": "^Actl",
            b"\xff\xfebad": "\\xFF\\xFEbad",
            "\u202eevil.txt".encode(): "\\xE2\\x80\\xAEevil.txt",
            b"  spaced  ": "  spaced  ",
            b"n" * 255: "n" * 255,
        }
        os.makedirs(self.path("in"))
        for name in names:
            with open(os.path.join(self.path("in").encode(), name), "wb") as f:
                f.write(name[:5] + b"\n")
        run = self.merge(b"out\r", b"in/*\r", width=300)
        self.assertEqual(run.status, 0)
        screen = run.screen()
        for shown in names.values():
            self.assertIn(("Loading: " + shown).rstrip(), screen)
        merged = self.read("out")
        for name in names:
            self.assertIn(name[:5] + b"\r\n \r\n", merged)

    def test_keys_typed_after_a_string_introducer_keep_their_meaning(self):
        # After ESC P, ESC ], ESC X, ESC ^ or ESC _ (Alt+Shift+P, Alt+]...) every key was taken
        # as part of the string until BEL or ESC backslash: Enter too.
        self.write("a.txt", b"a")
        for introducer in [b"P", b"]", b"X", b"^", b"_"]:
            run = self.merge(b"o\x1b" + introducer + b"typed\r", b"a.txt\r")
            self.assertEqual(run.status, 0, introducer)
            self.assertEqual(self.read("o"), b"a\r\n \r\n", introducer)
            os.remove(self.path("o"))

    def test_a_resize_redraws_the_prompt_and_the_answer_at_the_new_width(self):
        # Ten typed at 100 columns, narrowed to 40, two Backspaces: the screen showed ten
        # where the file created had eight. The screen is painted at 40 columns: the banner's
        # first row takes two.
        self.write("a.txt", b"a")
        run = self.session(width=100)
        run.answer(OUTPUT_PROMPT, b"0123456789")
        run.resize(40)
        run.send(BACKSPACE * 2)
        run.settle()
        screen = run.screen()
        self.assertEqual(screen[7:10], ["What is the name of the output file? 012", "34567", ""])
        run.send(b"\r")
        run.answer(INPUT_PROMPT, b"a.txt\r")
        run.finish()
        self.assertEqual(self.read("01234567"), b"a\r\n \r\n")

    def test_wide_and_combining_characters_are_shown_as_they_are_and_erased_whole(self):
        # Combining marks and variation selectors were shown as \xNN.
        self.write("caf\u00e9.txt", b"precomposed")
        self.write("cafe\u0301.txt", b"decomposed")
        self.write("\u2764\ufe0f.txt", b"heart")
        run = self.session()
        run.answer(OUTPUT_PROMPT, b"ab\xe4\xb8\xad" + BACKSPACE + "\u4e2de\u0301".encode() + BACKSPACE + b"\r")
        run.answer(INPUT_PROMPT, b"*.txt\r")
        run.finish()
        self.assertEqual(run.status, 0)
        self.assertEqual(run.screen()[6], "What is the name of the output file? ab\u4e2d")
        output = run.output.getvalue()
        for name in ["cafe\u0301.txt", "\u2764\ufe0f.txt", "caf\u00e9.txt"]:
            self.assertIn(b"Loading: " + name.encode() + b"\r\n", output)
        self.assertNotIn(b"\\x", output)
        self.assertEqual(self.read("ab\u4e2d"), b"decomposed\r\n \r\nprecomposed\r\n \r\nheart\r\n \r\n")

    def test_a_character_that_does_not_fit_the_255_bytes_is_refused_with_the_bell(self):
        # A three-byte character from byte 254 on was cut, leaving broken UTF-8 in the name.
        self.write("a.txt", b"a")
        run = self.session(width=300)
        run.answer(OUTPUT_PROMPT, b"o" * 253)
        run.settle()
        before = len(run.output.getvalue())
        run.send("\u4e2d".encode())
        run.settle()
        self.assertEqual(run.output.getvalue()[before:], b"\a")
        run.send(b"\r")
        run.answer(INPUT_PROMPT, b"a.txt\r")
        run.finish()
        self.assertEqual(self.read("o" * 253), b"a\r\n \r\n")

    def test_a_paste_past_255_bytes_rings_the_bell_once(self):
        # A paste of 4,000 bytes rang the bell 3,745 times, once for each byte refused.
        self.write("a.txt", b"a")
        run = self.session(width=300)
        run.expect(OUTPUT_PROMPT)
        run.settle()
        before = len(run.output.getvalue())
        run.send(b"o" * 4000)
        run.expect(b"o" * 200)
        time.sleep(1)
        run.settle()
        self.assertEqual(run.output.getvalue()[before:].count(b"\a"), 1)
        run.send(b"p")  # a key of its own, after a pause, is refused with a bell of its own
        run.settle()
        self.assertEqual(run.output.getvalue()[before:].count(b"\a"), 2)
        run.send(b"\r")
        run.answer(INPUT_PROMPT, b"a.txt\r")
        run.finish()
        self.assertEqual(self.read("o" * 255), b"a\r\n \r\n")

    def test_a_backspace_repaints_only_the_row_of_the_cursor(self):
        # A Backspace painted the whole screen again: 744 bytes at the first prompt of 200 x 60.
        run = self.session(width=200, height=60)
        run.answer(OUTPUT_PROMPT, b"abc")
        run.settle()
        before = len(run.output.getvalue())
        run.send(BACKSPACE)
        run.settle()
        self.assertEqual(run.output.getvalue()[before:],
                         b"\x1b[7;1HWhat is the name of the output file? ab\x1b[K\x1b[7;40H")
        self.assertEqual(run.screen()[6:8], ["What is the name of the output file? ab", ""])
        run.send(BACKSPACE * 2 + b"\x04")  # Ctrl-D on the empty answer closes the console
        run.finish()
        self.assertEqual(run.status, 0)

    def test_line_mode_on_a_terminal_shows_each_answer_once_and_keeps_no_key_sequence(self):
        # With TERM=dumb each answer was shown twice, and an arrow key became part of the name.
        self.write("a.txt", b"a")
        run = self.merge(b"o6.txt\x1b[D\r", b"a.txt\r", term="dumb")
        self.assertEqual(run.status, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt", "o6.txt"])
        output = run.output.getvalue()
        self.assertEqual(output.count(b"o6.txt"), 2)  # the terminal's echo, and the "Writing: " row
        self.assertEqual(output.count(b"a.txt"), 2)   # the echo, and the "Loading: " row

    def test_line_mode_on_a_terminal_ends_an_answer_s_row_once(self):
        # The terminal's echo of the Enter ended the row, and the program ended it again: an empty
        # row after each answer, three before "Ok, working......." instead of two.
        self.write("a.txt", b"a")
        piped = ("/bin/sh", ("-c", f"'{quirnel_run.BINARY}' | cat"))
        echo_off = lambda run: self.set_local_modes(run, off=termios.ECHO | termios.ECHONL)
        rows = ["What is the name of the output file? out", "What {wildcards accapted} is the input path/files? a.txt",
                "", "", "Ok, working.......", "", "Loading: a.txt", "", "Writing: out"]
        unseen = [quirnel_run.OUTPUT_PROMPT.rstrip(), quirnel_run.INPUT_PROMPT.rstrip()] + rows[2:]
        cases = [  # (where, program and its arguments, what to do first, out's keys, the rows)
            ("TERM=dumb", (None, ()), None, b"out\r", rows),
            ("| cat", piped, None, b"out\r", rows),
            ("no echo", (None, ()), echo_off, b"out\r", unseen),
            ("an answer ended by Ctrl-D", (None, ()), None, b"out\x04\x04", rows),
        ]
        for where, (program, args), first, out_keys, expected in cases:
            with self.subTest(where):
                run = self.session(term="dumb", program=program, args=args)
                run.expect(OUTPUT_PROMPT)
                if first:
                    first(run)
                run.send(out_keys)
                run.answer(INPUT_PROMPT, b"a.txt\r")
                run.finish()
                self.assertEqual(run.status, 0)
                self.assertEqual(run.screen()[6:15], expected)
                os.remove(self.path("out"))

    def test_line_mode_on_a_terminal_ends_the_rows_that_its_echo_did_not(self):
        # Each case had both prompts on one row once an echoed LF was taken to end every row:
        # answers typed before their prompt showed, an LF echoed as ^J, and rows going into a
        # file, which never sees the echo. A CR LF typed was two answers, the second empty.
        self.write("a.txt", b"a")
        prompts = [quirnel_run.OUTPUT_PROMPT, quirnel_run.INPUT_PROMPT]
        answered = [prompts[0] + "out", prompts[1] + "a.txt"]
        working = ["", "", "Ok, working......."]
        byte_by_byte = lambda run: self.set_local_modes(run, off=termios.ICANON)
        cases = [  # (where, the command, typed before the prompts, what to do first, keys, rows)
            ("typed ahead", "sleep 1; exec {}", True, None, (b"out\r", b"a.txt\r"),
             [prompt.rstrip() for prompt in prompts] + working),
            ("LF echoed as ^J", "exec {}", False, byte_by_byte, (b"out\n", b"a.txt\n"), answered + working),
            ("rows into a file", "exec {} >rows.txt", True, None, (b"out\r", b"a.txt\r"), prompts + working),
            ("CR LF typed", "exec {}", False, self.without_carriage_return_mapping, (b"out\r\n", b"a.txt\r\n"), None),
        ]
        for where, command, typed_ahead, first, keys, dialogue in cases:
            with self.subTest(where):
                run = self.session(term="dumb", program="/bin/sh", args=("-c", command.format(f"'{quirnel_run.BINARY}'")))
                if typed_ahead:
                    run.send(b"".join(keys))
                else:
                    run.expect(OUTPUT_PROMPT)
                    first(run)
                    run.send(keys[0])
                    run.answer(INPUT_PROMPT, keys[1])
                run.finish()
                self.assertEqual(run.status, 0)
                self.assertTrue(os.path.exists(self.path("out")))
                os.remove(self.path("out"))
                if dialogue is None:
                    continue
                if where == "rows into a file":
                    with open(self.path("rows.txt")) as rows:
                        shown = rows.read().split("\n")
                else:
                    shown = [row.replace("^J", "").rstrip() for row in run.screen()]
                self.assertTrue(any(shown[at:at + len(dialogue)] == dialogue for at in range(len(shown))), shown)

    def without_carriage_return_mapping(self, run):
        attributes = termios.tcgetattr(run.child.child_fd)
        attributes[0] &= ~termios.ICRNL
        termios.tcsetattr(run.child.child_fd, termios.TCSANOW, attributes)

    @staticmethod
    def set_local_modes(run, off):
        attributes = termios.tcgetattr(run.child.child_fd)
        attributes[3] &= ~off
        termios.tcsetattr(run.child.child_fd, termios.TCSANOW, attributes)

    def test_a_long_copy_shows_its_progress_on_its_row_and_leaves_the_row_clean(self):
        with open(self.path("big.txt"), "wb") as f:
            f.truncate(64 * 1024 * 1024)  # sparse: read as zeros
        self.write("small.txt", b"s")
        # Each read slowed down, so that the copy lasts a few seconds on any machine and build:
        # reads of 1 MiB took a whole GiB of zeros in less than the second before progress shows.
        slow = {"LD_PRELOAD": os.environ["QUIRNEL_FAULT_INJECTION"], "QUIRNEL_INJECT_SLOW_READ": "50000",
                "ASAN_OPTIONS": "verify_asan_link_order=0"}
        run = self.merge(b"out\r", b"*.txt\r", env=slow)
        self.assertEqual(run.status, 0)
        self.assertRegex(run.output.getvalue(), rb"Loading: big\.txt\r\n\x1b\[13;1HLoading: big\.txt"
                                                 rb" [0-9]+\.[0-9] MiB of 64\.0 MiB \([0-9]+%\)\x1b\[K")
        self.assertEqual(run.screen()[12:16], ["Loading: big.txt", "Loading: small.txt", "", "Writing: out"])

    def test_waiting_at_a_prompt_blocks(self):
        run = self.session()
        run.expect(OUTPUT_PROMPT)
        self.assertTrue(run.wait_until_sleeping())
        run.send(b"\x04")
        run.finish()


class WaysOut(ScratchTestCase):
    def assert_closed_cleanly(self, run):
        self.assertEqual(run.status, 0)
        self.assertTrue(run.terminal_restored())
        self.assertEqual(os.listdir(self.dir), [])
        self.assertTrue(run.output.getvalue().endswith(b"\r\n"), "the shell's prompt starts on its own row")

    def test_every_signal_that_ends_the_process_gives_the_terminal_back_first(self):
        # These ended the process with the terminal still raw, at a prompt and at a box.
        endings = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGABRT, signal.SIGXCPU, signal.SIGVTALRM,
                   signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMAX]
        faults = [signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP]
        for ending in endings + faults:
            for where in ["prompt", "box"]:
                if where == "prompt":
                    run = TerminalSession(self.dir)
                    run.expect(OUTPUT_PROMPT)
                    run.wait_until_sleeping()
                else:
                    run = FailureBoxes.fail_at_the_first_input(self)
                    run.wait_until_sleeping()
                os.kill(run.child.pid, ending)
                run.finish()
                self.assertEqual(run.signal, ending, (ending, where))
                self.assertTrue(run.terminal_restored(), (ending, where))
                self.assertTrue(run.cursor_visible(), (ending, where))

    def test_a_stop_from_outside_then_a_continue_enters_raw_mode_again_and_redraws(self):
        self.write("a.txt", b"a")
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"ou")
        run.settle()
        os.kill(run.child.pid, signal.SIGSTOP)
        time.sleep(0.2)
        # What a shell does while the job is stopped: the terminal back in its cooked mode.
        attributes = termios.tcgetattr(run.child.child_fd)
        attributes[3] |= termios.ICANON | termios.ECHO
        termios.tcsetattr(run.child.child_fd, termios.TCSANOW, attributes)
        os.kill(run.child.pid, signal.SIGCONT)
        run.settle()
        self.assertFalse(termios.tcgetattr(run.child.child_fd)[3] & termios.ICANON)
        run.send(b"t\r")
        run.answer(INPUT_PROMPT, b"a.txt\r")
        run.finish()
        self.assertEqual(run.status, 0)
        self.assertIn("What is the name of the output file? out", run.screen())
        self.assertEqual(self.read("out"), b"a\r\n \r\n")

    def test_ctrl_d_on_an_empty_answer_at_either_prompt_closes_the_console(self):
        for typed in [b"\x04", b"out.txt\r\x04"]:
            run = TerminalSession(self.dir)
            run.expect(OUTPUT_PROMPT)
            run.send(typed)
            self.assert_closed_cleanly(run.finish())

    def test_a_hang_up_at_a_prompt_closes_the_console(self):
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out.txt\r")
        run.expect(INPUT_PROMPT)
        run.wait_until_sleeping()
        os.kill(run.child.pid, signal.SIGHUP)
        self.assert_closed_cleanly(run.finish())

    def test_a_hang_up_during_the_merge_is_not_taken(self):
        for index in range(30):
            self.write(f"in/{index:02d}.txt", b"a line of text\n" * 20000)
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"Ok, working")
        os.close(run.child.child_fd)  # the terminal goes away
        _, status = os.waitpid(run.child.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(self.read("out").count(b"\r\n \r\n"), 30)

    def test_ctrl_c_during_the_merge_leaves_what_the_rules_had_written_and_the_terminal_restored(self):
        lines = b"".join(b"%07d %s\n" % (i, b"y" * (i % 97)) for i in range(120000))
        for index in range(8):
            self.write(f"in/{index}.txt", lines * 5)  # about 300 MiB in all: long enough to interrupt
        status, _, err = quirnel_run.run_quirnel(b"ref\nin/*\n", self.dir)
        self.assertEqual(status, 0, err)
        reference = self.read("ref")
        # Each write slowed down, so that the merge still runs when the key arrives.
        slow = {"LD_PRELOAD": os.environ["QUIRNEL_FAULT_INJECTION"], "QUIRNEL_INJECT_SLOW": "300",
                "ASAN_OPTIONS": "verify_asan_link_order=0"}
        run = TerminalSession(self.dir, env=slow)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"Loading: 1.txt")
        run.send(b"\x03")
        run.finish()
        self.assertEqual(run.signal, signal.SIGINT)
        self.assertTrue(run.terminal_restored())
        output = self.read("out")
        self.assertTrue(len(output) in {0, len(reference), *quirnel_run.commit_points(reference)}, len(output))
        self.assertEqual(output, reference[:len(output)])

    def test_a_terminating_signal_at_a_prompt_ends_the_row_behind_the_answer(self):
        # The shell's "Terminated" landed behind the answer ("abcTerminated"), where after
        # Ctrl-C the shell itself starts a new row.
        for ending in [signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM]:
            run = TerminalSession(self.dir)
            run.answer(OUTPUT_PROMPT, b"abc")
            run.settle()
            os.kill(run.child.pid, ending)
            run.finish()
            self.assertEqual(run.signal, ending)
            self.assertTrue(run.output.getvalue().endswith(b"abc\r\n"), (ending, run.output.getvalue()[-20:]))

    def test_ctrl_c_at_a_prompt_ends_as_interrupted_with_the_terminal_restored(self):
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out.txt\r")
        run.expect(INPUT_PROMPT)
        run.send(b"ab\x03")
        run.finish()
        self.assertEqual(run.signal, signal.SIGINT)
        self.assertTrue(run.terminal_restored())
        self.assertEqual(os.listdir(self.dir), [])


class FailureBoxes(ScratchTestCase):
    def box_rows(self, run):
        screen = run.screen()
        top = max(i for i, row in enumerate(screen) if "Exception occured" in row)
        bottom = next(i for i in range(top, len(screen)) if "\u2518" in screen[i])
        return screen[top:bottom + 1]

    def dismiss_both(self, run, first_key, second_key):
        """Dismisses the failure's box, waits for the runtime error's, dismisses it too."""
        run.send(first_key)
        run.expect(b"Runlib Runtime error 216")
        run.settle()
        run.send(second_key)
        return run.finish()

    def fail_at_the_first_input(self, charset="C.UTF-8", width=80):
        run = TerminalSession(self.dir, charset=charset, width=width)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"nothing*\r")
        run.expect(b"[ OK ]")
        run.settle()
        return run

    def test_the_two_boxes_come_one_after_the_other_and_stay_on_the_screen(self):
        run = self.fail_at_the_first_input()
        self.assertNotIn(b"Runtime error", run.output.getvalue())
        run.send(b"x\x1b[Aq")  # neither a character key nor a cursor key dismisses the box
        run.settle()
        self.assertNotIn(b"Runtime error", run.output.getvalue())
        self.dismiss_both(run, b"\r", b"\x1b")
        self.assertEqual(run.status, 216)
        self.assertTrue(run.terminal_restored())
        screen = "\n".join(run.screen())
        for text in ["\u250c\u2500 Exception occured \u2500", "  ?  File not found exception (EFileNotFound) occured",
                     "     nothing*: nothing matched the pattern",
                     "\u250c\u2500 Runtime error \u2500", "  ?  Runlib Runtime error 216", "[ OK ]"]:
            self.assertIn(text, screen)
        self.assertLess(screen.index("Exception occured"), screen.index("Runtime error"))
        self.assertEqual(self.read("out"), b"")

    def test_the_first_box_names_the_file_and_the_reason(self):
        self.write("in/a.txt", b"a")
        os.chmod(self.write("in/b\x1b[2J.txt", b"b"), 0o444)
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"[ OK ]")
        run.settle()
        screen = "\n".join(run.screen())
        self.assertIn("  ?  File not found exception (EFileNotFound) occured", screen)
        self.assertIn("     in/b^[[2J.txt: read-only file (code 5)", screen)  # the name shown safely
        self.dismiss_both(run, b"\r", b"\r")
        self.assertEqual(run.status, 216)

    def box_cut_to(self, width, height):
        """A run that fails at a read-only input on a screen of the size: the run, the screen
        once the first box waits, and the rows inside the box's sides."""
        os.chmod(self.write("in/b.txt", b"b"), 0o444)
        run = TerminalSession(self.dir, width=width, height=height)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"[ OK ]")
        run.settle()
        screen = run.screen()
        return run, screen, [row.strip()[1:-1] for row in screen if row.strip().startswith("\u2502")]

    def test_a_box_cut_to_a_low_screen_keeps_the_file_and_the_reason(self):
        # At 40 x 6 the box kept the message's first row and cut the detail line to "...": the
        # file's name showed nowhere.
        run, screen, inside = self.box_cut_to(40, 6)
        text = " ".join(" ".join(row.split()) for row in inside)
        self.assertIn("in/b.txt: read-only file (code 5)", text, screen)
        self.assertIn("\u2500 Exception occured \u2500", screen[screen.index(next(r for r in screen if "\u250c" in r))])
        self.dismiss_both(run, b"\r", b"\r")
        self.assertEqual(run.status, 216)

    def test_a_box_cut_to_seven_rows_drops_its_empty_rows_and_message_before_the_detail_line(self):
        # At 30 x 7 the box kept its empty rows and showed "..." alone: neither the file nor
        # the reason showed.
        run, screen, inside = self.box_cut_to(30, 7)
        rows = [row.strip() for row in inside]
        self.assertEqual(rows[0].split(), ["?", "..."], screen)
        self.assertEqual(" ".join(rows[1:-1]), "in/b.txt: read-only file (code 5)", screen)
        self.assertIn("[ OK ]", rows[-1], screen)
        run.send(b"\r")
        run.expect(b"Runtime error")  # its text wraps at this width
        run.settle()
        run.send(b"\r")
        self.assertEqual(run.finish().status, 216)

    def test_no_space_reserved_ahead_is_kept_while_the_first_box_waits(self):
        # The reserve was given back only once the box was dismissed: a run killed at the box
        # left some 160 KiB behind the output's end.
        self.write("in/a.txt", b"".join(b"%07d %s\n" % (i, b"w" * (i % 80)) for i in range(60000)))
        os.chmod(self.write("in/b.txt", b"b"), 0o444)
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"[ OK ]")
        self.assertGreater(len(self.read("out")), 1024 * 1024)
        self.assert_no_space_reserved_behind_end("out")
        run.child.kill(signal.SIGKILL)
        run.child.wait()
        self.assert_no_space_reserved_behind_end("out")

    def test_no_input_after_the_failing_one_stays_open_or_locked_while_the_first_box_waits(self):
        # The inputs opened ahead of their turn stayed open and locked until the box was dismissed.
        for index in range(300):
            self.write(f"in/f{index:03d}.txt", b"line %d\n" % index)
        os.chmod(self.path("in", "f100.txt"), 0o444)
        run = TerminalSession(self.dir)
        run.answer(OUTPUT_PROMPT, b"out\r")
        run.answer(INPUT_PROMPT, b"in/*\r")
        run.expect(b"[ OK ]")
        open_names = [os.readlink(f"/proc/{run.child.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{run.child.pid}/fd")]
        self.assertEqual([name for name in open_names if name.endswith(".txt")], [])
        for index in range(101, 120):
            with open(self.path("in", f"f{index:03d}.txt"), "r+b") as f:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run.child.kill(signal.SIGKILL)
        run.child.wait()

    def test_enter_space_and_esc_dismiss_a_box(self):
        for key in [b"\r", b" ", b"\x1b"]:
            run = self.dismiss_both(self.fail_at_the_first_input(), key, key)
            self.assertEqual(run.status, 216, key)

    def test_the_box_fits_narrow_and_very_wide_terminals_and_follows_a_resize(self):
        # Below 57 columns its rows wrapped into broken ones; over about 4,070 they overflowed
        # their buffer and the reverse video was never reset.
        for width in [30, 57, 5000]:
            run = self.fail_at_the_first_input(width=width)
            self.assertTrue(run.cursor_visible() is False, width)
            rows = self.box_rows(run)
            self.assertTrue(all(len(row.strip()) == len(rows[0].strip()) for row in rows), (width, rows))
            self.assertLessEqual(len(rows[0].strip()), width, width)
            text = "".join(row.strip()[1:-1].strip() + " " for row in rows[2:-3])
            self.assertIn("File not found exception (EFileNotFound) occured", " ".join(text.split()), width)
            self.assertEqual(run.output.getvalue().count(b"\x1b[7m"), run.output.getvalue().count(b"\x1b[0m"))
            run.resize(40)
            run.settle()
            rows = self.box_rows(run)
            self.assertTrue(all(len(row.strip()) == len(rows[0].strip()) <= 40 for row in rows), (width, rows))
            self.dismiss_both(run, b"\r", b"\r")
            self.assertTrue(run.cursor_visible())

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' shadow memory needs more address space")
    def test_the_pool_report_has_the_frame_of_the_locale(self):
        limit = 20 * 1024 * 1024
        run = TerminalSession(self.dir, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        run.expect(b"[ OK ]")
        run.settle()
        self.assertIn("\u250c\u2500 Runtime error \u2500", "\n".join(run.screen()))
        run.send(b"\r")
        run.finish()
        self.assertEqual(run.status, 218)

    def test_frames_are_ascii_outside_a_utf8_locale(self):
        run = self.fail_at_the_first_input(charset="C")
        self.assertIn("+- Exception occured -", "\n".join(run.screen()))
        self.dismiss_both(run, b"\r", b"\r")

    def test_a_fault_signal_at_a_prompt_restores_the_terminal_before_its_default_action(self):
        run = TerminalSession(self.dir)
        run.expect(OUTPUT_PROMPT)
        run.wait_until_sleeping()
        os.kill(run.child.pid, signal.SIGSEGV)
        run.finish()
        self.assertEqual(run.signal, signal.SIGSEGV)
        self.assertTrue(run.terminal_restored())

    def test_a_processor_fault_in_raw_mode_is_reported_and_the_terminal_restored(self):
        run = TerminalSession(self.dir, program=os.environ["QUIRNEL_FAULT_IN_RAW_MODE"], args=["main-thread"])
        run.expect(b"Access violation exception (EGPFault) occured")
        run.expect(b"[ OK ]")
        run.settle()
        self.dismiss_both(run, b"\r", b"\r")
        self.assertEqual(run.status, 216)
        self.assertTrue(run.terminal_restored())
        self.assertRegex("\n".join(run.screen()), r"at CS:EIP  =\$[0-9A-F]{8,}:\$[0-9A-F]{8,}")

    def test_a_processor_fault_on_a_helper_thread_restores_the_terminal_before_its_default_action(self):
        # The helper threads blocked the fault signals: the kernel ended the process at once,
        # leaving the terminal in raw mode.
        run = TerminalSession(self.dir, program=os.environ["QUIRNEL_FAULT_IN_RAW_MODE"], args=["helper-thread"])
        run.finish()
        self.assertEqual(run.signal, signal.SIGSEGV)
        self.assertTrue(run.terminal_restored())

    def test_terminate_and_quit_at_a_prompt_or_a_box_restore_the_terminal_first(self):
        for ending in [signal.SIGTERM, signal.SIGQUIT]:
            run = TerminalSession(self.dir)
            run.expect(OUTPUT_PROMPT)
            run.wait_until_sleeping()
            os.kill(run.child.pid, ending)
            run.finish()
            self.assertEqual(run.signal, ending)
            self.assertTrue(run.terminal_restored(), ending)
            run = self.fail_at_the_first_input()
            os.kill(run.child.pid, ending)
            run.finish()
            self.assertEqual(run.signal, ending)
            self.assertTrue(run.terminal_restored(), ending)

    def test_help_clears_no_screen(self):
        run = TerminalSession(self.dir, args=["--help"])
        run.finish()
        self.assertEqual(run.status, 0)
        self.assertTrue(run.output.getvalue().startswith(b"Usage: quirnel\r\n"))

    def test_a_redirection_character_in_an_argument_sounds_the_bell(self):
        run = TerminalSession(self.dir, args=["a|b"])
        run.expect(OUTPUT_PROMPT)
        self.assertTrue(run.output.getvalue().startswith(b"\a"))
        run.send(b"\x04")
        run.finish()


if __name__ == "__main__":
    quirnel_run.main()
