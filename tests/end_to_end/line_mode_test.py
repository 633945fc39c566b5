"""End-to-end runs of the real binary in line mode over real directories."""

import fcntl
import os
import pty
import unittest
import resource
import shutil
import subprocess
import time

import quirnel_run
from quirnel_run import NOT_FOUND, ScratchTestCase, report, transcript


class MergeRuns(ScratchTestCase):
    def test_one_match(self):
        self.write("a.txt", b"abc\r\ndef\n")
        status, out, err = self.merge("merged", "a.txt")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode(), transcript("merged", "a.txt", ["a.txt"]))
        self.assertEqual(err, b"")
        self.assertEqual(self.read("merged"), b"abc\r\ndef\r\n \r\n")

    def test_two_matches_in_byte_order_with_a_space_line_after_each(self):
        self.write("in/b.txt", b"second")
        self.write("in/a.txt", b"first\n")
        self.write("in/B.txt", b"upper\r")
        self.write("in/_.txt", b"")
        status, out, _ = self.merge("out.txt", "in/*.txt")
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), transcript("out.txt", "in/*.txt", ["B.txt", "_.txt", "a.txt", "b.txt"]))
        self.assertEqual(self.read("out.txt"), b"upper\r\n \r\n\r\n \r\nfirst\r\n \r\nsecond\r\n \r\n")

    def test_a_long_output_keeps_no_space_behind_its_end(self):
        # Six stretches of reserved space, the last one partly filled.
        self.write("in/a.txt", b"".join(b"%07d\n" % i for i in range(600000)))
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.read("out")), 600000 * 9 + 3)
        self.assert_no_space_reserved_behind_end("out")

    def test_skips_hidden_files_directories_fifos_and_dangling_links_and_follows_links(self):
        self.write("in/.hidden.txt", b"hidden")
        os.makedirs(self.path("in", "dir.txt"))
        os.mkfifo(self.path("in", "fifo.txt"))
        os.symlink("nowhere", self.path("in", "dangling.txt"))
        self.write("in/plain.txt", b"plain")
        os.symlink("plain.txt", self.path("in", "link.txt"))
        status, out, _ = self.merge("out.txt", "in/*")
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), transcript("out.txt", "in/*", ["link.txt", "plain.txt"]))
        self.assertEqual(self.read("out.txt"), b"plain\r\n \r\nplain\r\n \r\n")

    def test_a_pattern_with_a_directory_part_reads_that_directory(self):
        self.write("logs/x.txt", b"from logs")
        self.write("x.txt", b"from the current directory")
        status, out, _ = self.merge("out.log", "logs/*.txt")
        self.assertEqual(status, 0)
        self.assertIn("Loading: x.txt\n", out.decode())
        self.assertEqual(self.read("out.log"), b"from logs\r\n \r\n")

    def test_a_joined_path_longer_than_255_bytes_is_opened_whole(self):
        directory = "d" * 200
        name = "n" * 100
        self.write(os.path.join(directory, name), b"deep")
        status, _, err = self.merge("out.txt", directory + "/*")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out.txt"), b"deep\r\n \r\n")

    def test_brackets_are_literal_and_case_counts(self):
        self.write("[x].txt", b"bracketed")
        self.write("x.txt", b"plain")
        self.write("X.TXT", b"upper")
        status, out, _ = self.merge("out", "[x].txt")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("out"), b"bracketed\r\n \r\n")
        status, out, _ = self.merge("out", "*.TXT")
        self.assertEqual(self.read("out"), b"upper\r\n \r\n")

    def test_an_empty_input_gives_one_empty_line(self):
        self.write("empty.txt", b"")
        status, _, _ = self.merge("out", "empty.txt")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("out"), b"\r\n \r\n")

    def test_answers_keep_their_spaces_and_backspaces_edit_them(self):
        self.write(" spaced ", b"kept")
        status, out, _ = quirnel_run.run_quirnel(b"outx\x7f\r spaced \r\n", self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(out.decode(), transcript("out", " spaced ", [" spaced "]))
        self.assertEqual(self.read("out"), b"kept\r\n \r\n")


    def test_names_are_shown_safely_when_only_standard_output_is_a_terminal(self):
        self.write("in/\x1b]0;owned\x07evil.txt", b"e")
        controller, terminal = pty.openpty()
        done = subprocess.run([quirnel_run.BINARY], input=b"out\nin/*\n", stdout=terminal, cwd=self.dir, timeout=60)
        os.close(terminal)
        shown = b""
        try:
            while chunk := os.read(controller, 4096):
                shown += chunk
        except OSError:
            pass  # the terminal's other end is gone: all was read
        os.close(controller)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"Loading: ^[]0;owned^Gevil.txt", shown)
        self.assertNotIn(b"\x1b]0;owned", shown)


class FailedRuns(ScratchTestCase):
    """Each failure's report names the file (or the pattern) and the reason under its message."""

    def assert_not_found_after(self, status, out, err, expected_transcript, detail):
        self.assertEqual(status, 216)
        self.assertEqual(err.decode(), report(NOT_FOUND, detail))
        self.assertEqual(out.decode(), expected_transcript)

    def test_no_match_and_an_empty_pattern_leave_an_empty_output(self):
        os.makedirs(self.path("adirectory"))
        for pattern, detail in [("nothing*", "nothing*: nothing matched the pattern"),
                                ("", "nothing matched the pattern"),
                                ("adirectory", "adirectory: nothing matched the pattern"),
                                ("missing/*", "missing/*: no such file or directory (code 3)")]:
            status, out, err = self.merge("out.txt", pattern)
            self.assert_not_found_after(status, out, err, transcript("out.txt", pattern, finished=False), detail)
            self.assertEqual(self.read("out.txt"), b"", pattern)

    def test_an_empty_output_name_or_a_missing_directory(self):
        self.write("a.txt", b"a")
        for out_name, detail in [("", "no such file or directory (code 2)"),
                                 ("missing/out.txt", "missing/out.txt: no such file or directory (code 3)")]:
            status, out, err = self.merge(out_name, "a.txt")
            self.assert_not_found_after(status, out, err, transcript(out_name, "a.txt", finished=False), detail)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt"])

    def test_the_output_matched_by_the_pattern_ends_the_run_and_loses_its_buffer(self):
        self.write("a.txt", b"a")
        status, out, err = self.merge("b.txt", "*.txt")
        self.assert_not_found_after(status, out, err, transcript("b.txt", "*.txt", ["a.txt"], finished=False),
                                    "b.txt: in use by another process or this run (code 32)")
        self.assertEqual(self.read("b.txt"), b"")

    def test_a_read_only_match_ends_the_run_when_its_turn_comes(self):
        self.write("in/a.txt", b"a")
        os.chmod(self.write("in/b.txt", b"b"), 0o444)
        status, out, err = self.merge("out", "in/*")
        self.assert_not_found_after(status, out, err, transcript("out", "in/*", ["a.txt"], finished=False),
                                    "in/b.txt: read-only file (code 5)")
        self.assertEqual(self.read("in/b.txt"), b"b")

    def test_a_name_in_a_detail_is_shown_safely_when_standard_error_is_a_terminal(self):
        name = "in/\x1b]0;owned\x07.txt"
        os.chmod(self.write(name, b"b"), 0o444)
        controller, terminal = pty.openpty()
        done = subprocess.run([quirnel_run.BINARY], input=b"out\nin/*\n", cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=terminal, timeout=60)
        os.close(terminal)
        shown = os.read(controller, 4096)
        os.close(controller)
        self.assertEqual(done.returncode, 216)
        self.assertIn(b"in/^[]0;owned^G.txt: read-only file (code 5)", shown)

class RunTime(ScratchTestCase):
    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' shadow memory needs more address space")
    def test_a_pool_that_cannot_be_reserved_ends_with_218(self):
        limit = 20 * 1024 * 1024

        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        done = subprocess.run(
            [quirnel_run.BINARY], input=b"out\na\n", cwd=self.dir, capture_output=True,
            preexec_fn=limit_address_space,
        )
        self.assertEqual(done.returncode, 218)
        self.assertEqual(done.stderr, b"Runlib Runtime error 218\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_redirection_character_in_an_argument_sounds_no_bell_in_line_mode(self):
        self.write("a.txt", b"a")
        status, out, _ = quirnel_run.run_quirnel(b"out\na.txt\n", self.dir, args=["x>y"])
        self.assertEqual(status, 0)
        self.assertNotIn(b"\a", out)


class CommandLine(ScratchTestCase):
    def test_help_and_version_answer_alone_and_start_no_dialogue(self):
        for argument, first_row in [("--help", b"Usage: quirnel\n"), ("--version", b"quirnel 1.0.0\n")]:
            status, out, err = quirnel_run.run_quirnel(b"", self.dir, args=[argument])
            self.assertEqual((status, err), (0, b""), argument)
            self.assertTrue(out.startswith(first_row), out)
            self.assertNotIn(b"What is the name", out)
        _, out, _ = quirnel_run.run_quirnel(b"", self.dir, args=["--help"])
        self.assertIn(b"216", out)
        self.assertIn(b"man quirnel", out)

    def test_help_and_version_that_cannot_be_written_are_told_with_status_1(self):
        # They ended with status 0 and said nothing, where the standard tools tell the error.
        for argument in ["--help", "--version"]:
            for stream, words in [("full", "No space left on device"), ("closed", "Bad file descriptor")]:
                with self.subTest(argument=argument, stream=stream):
                    with open("/dev/full", "wb") as full:
                        done = subprocess.run([quirnel_run.BINARY, argument], stdin=subprocess.DEVNULL,
                                              stdout=full if stream == "full" else None, stderr=subprocess.PIPE,
                                              preexec_fn=(lambda: os.close(1)) if stream == "closed" else None,
                                              timeout=60)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr.decode(), f"quirnel: write error: {words}\n")

    def test_version_names_the_licence(self):
        _, out, _ = quirnel_run.run_quirnel(b"", self.dir, args=["--version"])
        self.assertIn(b"Copyright (c) 2026 the Quirnel authors\nReleased under the MIT licence", out)
        self.assertRegex(out, rb"installed as\n  /\S+/share/doc/quirnel/copyright\nand is the LICENSE file")

    def test_every_other_command_line_changes_nothing(self):
        self.write("a.txt", b"a")
        for args in [["--help", "x"], ["x", "--version"], ["--verbose"], ["-h"]]:
            status, out, _ = quirnel_run.run_quirnel(b"out\na.txt\n", self.dir, args=args)
            self.assertEqual(status, 0, args)
            self.assertEqual(out.decode(), transcript("out", "a.txt", ["a.txt"]), args)


class ClosedConsole(ScratchTestCase):
    def test_end_of_input_at_either_prompt_ends_with_status_0_and_creates_nothing(self):
        for answers, shown in [(b"", quirnel_run.OUTPUT_PROMPT), (b"out.txt\n", quirnel_run.INPUT_PROMPT)]:
            status, out, err = quirnel_run.run_quirnel(answers, self.dir)
            self.assertEqual(status, 0)
            self.assertTrue(out.decode().endswith(shown + "\n"), out)  # the shell's prompt on its own row
            self.assertEqual(err, b"")
            self.assertEqual(os.listdir(self.dir), [])

    def test_an_answer_cut_by_the_end_of_input_is_still_an_answer(self):
        self.write("a.txt", b"a")
        status, _, _ = quirnel_run.run_quirnel(b"out\na.txt", self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(self.read("out"), b"a\r\n \r\n")


class CarefulUnixCitizen(ScratchTestCase):
    def run_with(self, answers, preexec=None, env=None, stdin=subprocess.PIPE, binary=None):
        done = subprocess.run([binary or quirnel_run.BINARY], input=answers if stdin == subprocess.PIPE else None,
                              stdin=None if stdin == subprocess.PIPE else stdin, cwd=self.dir, capture_output=True,
                              preexec_fn=preexec, env=env, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_closed_standard_streams_never_become_the_output(self):
        # With descriptor 1 or 2 closed, the output took its place and the transcript rows and
        # reports were written into it.
        self.write("in/a.txt", b"a\n")
        self.write("in/b.txt", b"read-only\n")
        os.chmod(self.path("in", "b.txt"), 0o444)
        for closed in range(1, 8):
            descriptors = [fd for fd in range(3) if closed & (1 << fd)]
            for name in os.listdir(self.dir):
                if name != "in":
                    os.remove(self.path(name))
            close = lambda: [os.close(fd) for fd in descriptors]
            if 0 in descriptors:  # no answers: the console closes at the first prompt
                self.assertEqual(self.run_with(b"out\nin/*\n", preexec=close)[0], 0, descriptors)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in"], descriptors)
                continue
            self.assertEqual(self.run_with(b"out\nin/a.txt\n", preexec=close)[0], 0, descriptors)
            self.assertEqual(self.read("out"), b"a\r\n \r\n", descriptors)
            # A failure's reports stay out of it too; its pending lines are lost by the rules.
            self.assertEqual(self.run_with(b"out\nin/*\n", preexec=close)[0], 216, descriptors)
            self.assertEqual(self.read("out"), b"", descriptors)

    def test_standard_output_or_error_that_is_a_line_file_is_refused(self):
        # printf 'out\nin/*\n' | quirnel > out exited 0 with the rows written over the merged
        # data; with 2> out a failing run left its report in a file the rules leave empty.
        self.write("in/a.txt", b"a line\n" * 5000)
        self.write("in/b.txt", b"b\n")
        for stream, words in [("stdout", "output"), ("stderr", "error")]:
            for name, pattern, loaded in [("in/b.txt", "in/*", ["a.txt"]), ("out", "in/*", [])]:
                with self.subTest(stream=stream, name=name):
                    self.write("in/b.txt", b"b\n")
                    if os.path.exists(self.path("out")):
                        os.remove(self.path("out"))
                    with open(self.path(name), "ab") as redirected:
                        before = self.read(name)
                        done = subprocess.run([quirnel_run.BINARY], input=b"out\n" + pattern.encode() + b"\n",
                                              cwd=self.dir, timeout=60, capture_output=False,
                                              stdout=redirected if stream == "stdout" else subprocess.PIPE,
                                              stderr=redirected if stream == "stderr" else subprocess.PIPE)
                    self.assertEqual(done.returncode, 216)
                    detail = f"{name}: the program's own standard {words} (code 32)"
                    told = self.read(name)[len(before):] if stream == "stderr" else done.stderr
                    self.assertEqual(told.decode(), report(NOT_FOUND, detail))
                    rows = self.read(name)[len(before):] if stream == "stdout" else done.stdout
                    self.assertEqual(rows.decode(), transcript("out", pattern, loaded, finished=False))
                    self.assertFalse(b"a line" in self.read(name), "no merged data in it")
        # Devices stay allowed, as standard output and as the output at once.
        with open(os.devnull, "wb") as null:
            done = subprocess.run([quirnel_run.BINARY], input=b"/dev/null\nin/*\n", cwd=self.dir, stdout=null,
                                  timeout=60)
        self.assertEqual(done.returncode, 0)

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' shadow memory needs more address space")
    def test_a_run_where_no_thread_of_the_default_size_can_be_had_completes(self):
        # The run ended with "no thread for its writes (code 8)" where the writes need none.
        self.write("in/a.txt", b"".join(b"%07d %s\n" % (i, b"z" * (i % 90)) for i in range(100000)))
        status, _, err = self.run_with(b"ref\nin/*\n")
        self.assertEqual(status, 0, err)
        reference = self.read("ref")
        address_space = 44 * 1024 * 1024  # room for the pool, not for a default 8 MiB stack
        limits = {"address space": lambda: resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space)),
                  "one thread": lambda: resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))}
        for limit, preexec in limits.items():
            with self.subTest(limit=limit):
                binary = None
                if limit == "one thread" and os.geteuid() == 0:
                    preexec, binary = self.as_nobody(preexec)
                status, out, err = self.run_with(b"out\nin/*\n", preexec=preexec, binary=binary)
                self.assertEqual(status, 0, err)
                self.assertEqual(out.decode(), transcript("out", "in/*", ["a.txt"]))
                self.assertEqual(self.read("out"), reference)

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' own checks need descriptors of their own")
    def test_running_out_of_descriptors_is_told_as_such_wherever_it_happens(self):
        # At the listing's second descriptor the failure was told as the bad descriptor that
        # the next call met: "d/a*: bad file descriptor (code 6)".
        self.write("d/a1", b"one\n")
        self.write("d/a2", b"two\n")
        failed_at = set()
        for limit in range(4, 12):  # the loader needs one descriptor of its own
            with self.subTest(limit=limit):
                def few_descriptors():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                status, out, err = self.run_with(b"out\nd/a*\n", preexec=few_descriptors)
                if status == 0:
                    continue
                self.assertEqual(status, 216, err)
                subject, reason = err.decode().split("\n")[1].split(": ", 1)
                self.assertEqual(reason, "too many open files (code 4)")
                failed_at.add(subject)
        self.assertIn("d/a*", failed_at, "the listing ran out of descriptors at one of the limits")

    def as_nobody(self, then):
        """Root's process limit is not enforced: the run is made as nobody, in a folder it may
        write, with a copy of the binary there (the build may lie where nobody may not look)."""
        os.chmod(self.dir, 0o777)
        for root, _, files in os.walk(self.dir):
            os.chmod(root, 0o777)
            for name in files:
                os.chmod(os.path.join(root, name), 0o666)
        binary = shutil.copy(quirnel_run.BINARY, self.path("quirnel"))
        os.chmod(binary, 0o755)

        def become_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
            then()
        return become_nobody, binary

    def test_a_star_matches_names_that_hold_a_star(self):
        for name in ["a*c", "*lead", "m**n", "plain"]:
            self.write("in/" + name, name.encode() + b"\n")
        for pattern, loaded in [("in/a*", ["a*c"]), ("in/*", ["*lead", "a*c", "m**n", "plain"]), ("in/m*", ["m**n"])]:
            status, out, err = self.merge("out.merged", pattern)
            self.assertEqual(status, 0, err)
            self.assertEqual(out.decode(), transcript("out.merged", pattern, loaded), pattern)

    def test_a_file_size_limit_is_a_disk_full_failure_and_gives_the_reserve_back(self):
        # SIGXFSZ ended the process (153) with no report and the reserve left behind.
        self.write("in/a.txt", b"x" * 99 + b"\n" * 1 + b"y" * 99 + b"\n" * 1)
        self.write("in/big.txt", b"".join(b"%07d\n" % i for i in range(200000)))
        limit = 512 * 1024
        status, out, err = self.run_with(
            b"out\nin/*\n", preexec=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        self.assertEqual(status, 216, err)
        self.assertEqual(err.decode(), report(quirnel_run.IO_ERROR, "out: file too large (code 112)"))
        self.assertEqual(len(self.read("out")), limit - limit % 32768)
        self.assert_no_space_reserved_behind_end("out")

    def test_a_non_blocking_standard_input_is_waited_on(self):
        # It was taken as the end of input: the run ended with 0 having done nothing.
        self.write("a.txt", b"a")
        reading, writing = os.pipe()
        fcntl.fcntl(reading, fcntl.F_SETFL, os.O_NONBLOCK)
        child = subprocess.Popen([quirnel_run.BINARY], stdin=reading, stdout=subprocess.PIPE, cwd=self.dir)
        os.close(reading)
        time.sleep(0.3)
        os.write(writing, b"out\n")
        time.sleep(0.3)
        os.write(writing, b"a.txt\n")
        os.close(writing)
        out, _ = child.communicate(timeout=30)
        self.assertEqual(child.returncode, 0)
        self.assertEqual(out.decode(), transcript("out", "a.txt", ["a.txt"]))
        self.assertEqual(self.read("out"), b"a\r\n \r\n")

    def test_an_output_created_under_a_umask_without_write_bits_is_written(self):
        # It was created read-only and then refused as read-only, leaving an empty file.
        self.write("a.txt", b"a")
        status, _, err = self.run_with(b"out\na.txt\n", preexec=lambda: os.umask(0o222))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read("out"), b"a\r\n \r\n")
        self.assertEqual(os.stat(self.path("out")).st_mode & 0o777, 0o444)
        # An existing file without write bits is still refused, and kept as it was.
        status, _, _ = self.run_with(b"out\na.txt\n", preexec=lambda: os.umask(0o222))
        self.assertEqual(status, 216)
        self.assertEqual(self.read("out"), b"a\r\n \r\n")


if __name__ == "__main__":
    quirnel_run.main()
