"""Injected system-call failures and signals during a real merge: the run ends with the
failure kind of the failed call, and the output holds exactly the bytes that had been handed
to the system before the failure."""

import os
import re
import signal
import subprocess

import quirnel_run
from quirnel_run import ScratchTestCase

EIO = 5
ENOSPC = 28
REASONS = {EIO: "input/output error (code 31)", ENOSPC: "no space left on device (code 112)"}
# The file that each kind of call fails on.
SUBJECTS = {"read": "in/[abc].txt", "write": "out", "attribute": "in/b.txt", "close": "(out|in/[abc].txt)"}


def lines(count, width, seed):
    return b"".join(b"%06d " % (seed + i) + b"x" * (i * 7 % width) + b"\n" for i in range(count))


class InjectedFaults(ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("in/a.txt", lines(2000, 90, 0))      # about three blocks
        self.write("in/b.txt", lines(4000, 70, 5000))   # about five blocks
        self.write("in/c.txt", b"last\r\n")
        os.setxattr(self.path("in", "b.txt"), "user.origin", b"kept")
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        self.reference = self.read("out")

    def run_injected(self, plan):
        log = self.path("log")
        if os.path.exists(log):
            os.remove(log)
        env = dict(os.environ, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"], QUIRNEL_INJECT=plan,
                   QUIRNEL_INJECT_LOG=log, ASAN_OPTIONS="verify_asan_link_order=0")
        done = subprocess.run([quirnel_run.BINARY], input=b"out\nin/*\n", cwd=self.dir, env=env,
                              capture_output=True, timeout=60)
        entries = open(log).read().split("\n") if os.path.exists(log) else []
        injected = "injected" in entries
        handed = [tuple(map(int, e.split())) for e in entries if e and e != "injected"]
        return done, injected, max((offset + count for offset, count in handed), default=0)

    def test_a_failed_call_of_each_kind_ends_the_run_and_keeps_exactly_what_was_written(self):
        tried = 0
        for kind in ["read", "write", "attribute", "close"]:
            for call in [1, 2, 3, 5, 8, 13]:
                for error in [EIO, ENOSPC]:
                    with self.subTest(kind=kind, call=call, error=error):
                        done, injected, handed = self.run_injected(f"{kind}:{call}:{error}")
                        output = self.read("out")
                        if not injected:
                            self.assertEqual(done.returncode, 0)
                            self.assertEqual(output, self.reference)
                            continue
                        tried += 1
                        self.assertEqual(done.returncode, 216)
                        self.assertRegex(done.stderr.decode(), "^" + re.escape(quirnel_run.IO_ERROR) + SUBJECTS[kind] +
                                         ": " + re.escape(REASONS[error]) + "\n" + quirnel_run.RUNTIME_ERROR_216 + "$")
                        self.assertEqual(output, self.reference[:handed], "nothing lost, invented or stale")
                        self.assert_no_space_reserved_behind_end("out")
        print(f"\n{tried} injected failures, each with exactly the bytes handed over before it")
        self.assertGreater(tried, 25)

    def test_a_failed_move_to_the_end_of_a_device_is_an_input_output_error(self):
        # Only a file whose length the open cannot know (a device) is measured by moving.
        env = dict(os.environ, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"], QUIRNEL_INJECT="position:1:5",
                   ASAN_OPTIONS="verify_asan_link_order=0")
        done = subprocess.run([quirnel_run.BINARY], input=b"/dev/null\nin/*\n", cwd=self.dir, env=env,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 216)
        self.assertEqual(done.stderr.decode(), quirnel_run.report(quirnel_run.IO_ERROR, "/dev/null: input/output error (code 31)"))

    def test_short_reads_and_writes_are_continued(self):
        for kind in ["read", "write"]:
            for call in [1, 2, 4, 7]:
                with self.subTest(kind=kind, call=call):
                    done, injected, _ = self.run_injected(f"{kind}:{call}:short")
                    self.assertTrue(injected)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(self.read("out"), self.reference)

    def test_attributes_are_set_again_after_the_merge(self):
        self.assertEqual(os.getxattr(self.path("in", "b.txt"), "user.origin"), b"kept")


class Signals(ScratchTestCase):
    def make_inputs(self, files, lines_each):
        for index in range(files):
            self.write(f"in/{index:03d}.txt", lines(lines_each, 100, index))

    def start_merge(self, until):
        """Starts a merge of in/* and reads its transcript until the text until shows."""
        process = subprocess.Popen([quirnel_run.BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   cwd=self.dir)
        process.stdin.write(b"out\nin/*\n")
        process.stdin.flush()
        seen = b""
        while until not in seen:
            seen += process.stdout.read1(4096)
        return process, seen

    def test_a_hang_up_during_the_merge_does_not_stop_it(self):
        self.make_inputs(40, 20000)
        process, seen = self.start_merge(b"Loading: ")
        process.send_signal(signal.SIGHUP)
        rest, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"Writing: out\n", seen + rest)
        self.assertEqual(self.read("out").count(b"\r\n \r\n"), 40)

    def test_standard_output_closed_early_does_not_stop_the_merge(self):
        self.make_inputs(40, 5000)
        process, _ = self.start_merge(b"Ok, working")
        process.stdin.close()
        process.stdout.close()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(self.read("out").count(b"\r\n \r\n"), 40)


if __name__ == "__main__":
    quirnel_run.main()
