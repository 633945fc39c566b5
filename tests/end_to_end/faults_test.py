"""Injected system-call failures and signals during a real merge: the run ends with the
failure kind of the failed call, and the output holds exactly what the block rules had
written before it: a write at each piece that reaches or crosses a multiple of 32,768 bytes,
of the bytes collected in its block and then of the piece, and one more at the close. The
output's writes run behind the copy; what the file holds when the process ends, and which
failure is told after which rows, are those of the rules."""

import ctypes
import fcntl
import os
import random
import re
import resource
import signal
import subprocess
import tempfile
import time
import unittest

import quirnel_run
from quirnel_run import BLOCK, ScratchTestCase, commit_points

EINTR = 4
EIO = 5
ENOSPC = 28
EOPNOTSUPP = 95
REASONS = {EIO: "input/output error (code 31)", ENOSPC: "no space left on device (code 112)"}
# The file that each kind of call fails on.
SUBJECTS = {"read": "in/[abc].txt", "write": "out", "attribute": "in/b.txt", "close": "(out|in/[abc].txt)"}


def injecting(**settings):
    """The environment of a run with the fault-injection library preloaded, doing what the
    QUIRNEL_INJECT settings say."""
    return dict(os.environ, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"], ASAN_OPTIONS="verify_asan_link_order=0",
                **settings)


def merge_injecting(directory, answers=b"out\nin/*\n", **settings):
    """A whole run in directory with the answers, the injection doing what the settings say;
    its output and its reports captured."""
    return subprocess.run([quirnel_run.BINARY], input=answers, cwd=directory, env=injecting(**settings),
                          capture_output=True, timeout=60)


def started(directory, **options):
    """The program started in directory with the answers "out" and "in/*" and its input then
    closed; the options (stdout, stderr, env, preexec_fn) go to Popen."""
    process = subprocess.Popen([quirnel_run.BINARY], stdin=subprocess.PIPE, cwd=directory, **options)
    process.stdin.write(b"out\nin/*\n")
    process.stdin.close()
    process.stdin = None  # closed already: communicate() would flush it
    return process


def lines(count, width, seed):
    return b"".join(b"%06d " % (seed + i) + b"x" * (i * 7 % width) + b"\n" for i in range(count))


class InjectedFaults(ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("in/a.txt", lines(24000, 90, 0))     # about 38 blocks: three reads, the first block alone
        self.write("in/b.txt", lines(4000, 70, 20000))  # about five blocks: two reads
        self.write("in/c.txt", b"last\r\n")
        os.setxattr(self.path("in", "b.txt"), "user.origin", b"kept")
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        self.reference = self.read("out")

    def run_injected(self, plan, lasting=False):
        log = self.path("log")
        if os.path.exists(log):
            os.remove(log)
        settings = {"QUIRNEL_INJECT_LASTING": "1"} if lasting else {}
        done = merge_injecting(self.dir, QUIRNEL_INJECT=plan, QUIRNEL_INJECT_LOG=log, **settings)
        injected = False
        if os.path.exists(log):
            with open(log) as f:
                injected = "injected" in f.read()
        return done, injected

    def assert_output_of_the_rules(self, done, kind):
        """The output of a run that failed as the rows and the report tell: what the rules had
        written when the failing call came, by the input whose turn it was."""
        reference = self.reference
        held = sorted({0, len(reference), *(end for _, end, _ in quirnel_run.rules_writes(reference))})
        ends = [m.end() for m in re.finditer(rb"\r\n \r\n", reference)]
        loaded = re.findall(r"Loading: (.*)\n", done.stdout.decode())
        output = self.read("out")
        self.assertEqual(output, reference[:len(output)], "nothing invented or stale")
        self.assertIn(len(output), held, "the file ends where a write of the rules ends")

        def written_by(position):
            return max(end for end in held if end <= position)
        subject = done.stderr.decode().splitlines()[1].split(":")[0]
        turn = len(loaded) - 1
        lines_end = ends[turn] - 3  # the input's lines, without the one-space line after them
        if subject.startswith("in/") and subject[3:] not in loaded:  # as the input is opened, before its row
            self.assertEqual(len(output), written_by(ends[turn] if loaded else 0))
        elif "Writing: out" in done.stdout.decode():
            self.assertEqual(len(output), len(reference) if kind == "close" else written_by(len(reference) - 1))
        elif kind in ["attribute", "close"]:  # as the input is closed
            self.assertEqual(len(output), written_by(lines_end))
        else:  # while the input is copied; a read fails within its own lines
            if kind == "read":
                self.assertGreaterEqual(len(output), written_by(ends[turn - 1] if turn else 0))
            self.assertLessEqual(len(output), written_by(lines_end))

    def test_a_failed_call_of_each_kind_ends_the_run_and_keeps_exactly_what_the_rules_wrote(self):
        tried = 0
        for kind in ["read", "write", "attribute", "close"]:
            for call in [1, 2, 3, 5, 8, 13]:
                for error in [EIO, ENOSPC]:
                    with self.subTest(kind=kind, call=call, error=error):
                        done, injected = self.run_injected(f"{kind}:{call}:{error}")
                        output = self.read("out")
                        # A read of several blocks that fails is asked again for its first block
                        # alone, which the injection lets through: the run completes.
                        if not injected or (kind == "read" and done.returncode == 0):
                            self.assertEqual(done.returncode, 0)
                            self.assertEqual(output, self.reference)
                            continue
                        tried += 1
                        self.assertEqual(done.returncode, 216)
                        self.assertRegex(done.stderr.decode(), "^" + re.escape(quirnel_run.IO_ERROR) + SUBJECTS[kind] +
                                         ": " + re.escape(REASONS[error]) + "\n" + quirnel_run.RUNTIME_ERROR_216 + "$")
                        self.assert_output_of_the_rules(done, kind)
                        self.assert_no_space_reserved_behind_end("out")
                        if kind == "write":
                            # What later writes would do never shows: as if every one failed.
                            lasting, _ = self.run_injected(f"{kind}:{call}:{error}", lasting=True)
                            self.assertEqual((done.returncode, done.stdout, done.stderr, output),
                                             (lasting.returncode, lasting.stdout, lasting.stderr, self.read("out")))
        print(f"\n{tried} injected failures, each with exactly what the rules had written before it")
        self.assertGreater(tried, 20)

    def test_a_listing_whose_read_fails_is_told_at_the_pattern_whichever_read_failed(self):
        # A first read that failed was told as nothing matched, and a later one cut the listing
        # short: the run merged the entries read before it and ended with status 0.
        entries = len(os.listdir(self.path("in"))) + 3  # ".", "..", and the read that finds the end
        for read in [1, 2, 4, entries]:
            for error in [EIO, ENOSPC]:
                with self.subTest(read=read, error=error):
                    done, injected = self.run_injected(f"listing:{read}:{error}")
                    self.assertTrue(injected)
                    self.assertEqual(done.returncode, 216)
                    self.assertEqual(done.stdout.decode(), quirnel_run.transcript("out", "in/*", finished=False))
                    self.assertEqual(done.stderr.decode(), quirnel_run.report(quirnel_run.NOT_FOUND, "in/*: " + REASONS[error]))
                    self.assertEqual(self.read("out"), b"")

    def test_a_failed_move_to_the_end_of_a_device_is_an_input_output_error(self):
        # Only a file whose length the open cannot know (a device) is measured by moving.
        done = merge_injecting(self.dir, b"/dev/null\nin/*\n", QUIRNEL_INJECT="position:1:5")
        self.assertEqual(done.returncode, 216)
        self.assertEqual(done.stderr.decode(), quirnel_run.report(quirnel_run.IO_ERROR, "/dev/null: input/output error (code 31)"))

    def test_an_open_given_up_is_told_with_its_own_reason_when_its_clean_up_close_fails_too(self):
        # The close that gave the descriptor back once replaced the failed call's words.
        done = merge_injecting(self.dir, b"/dev/null\nin/*\n", QUIRNEL_INJECT="position:1:5",
                               QUIRNEL_INJECT_CLOSE=str(ENOSPC))
        self.assertEqual(done.returncode, 216)
        self.assertEqual(done.stderr.decode(), quirnel_run.report(quirnel_run.IO_ERROR, "/dev/null: input/output error (code 31)"))

    def test_short_reads_and_writes_are_continued(self):
        for kind, calls in [("read", [1, 2, 4, 6]), ("write", [1, 2, 3])]:
            for call in calls:
                with self.subTest(kind=kind, call=call):
                    done, injected = self.run_injected(f"{kind}:{call}:short")
                    self.assertTrue(injected)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(self.read("out"), self.reference)

    def test_a_read_that_fails_behind_the_bytes_it_needs_leaves_the_failure_to_their_turn(self):
        # Each read moves half its bytes, and the one after it fails: a.txt's first block is
        # read alone (call 1), its next 32 together (call 2).
        for plan, status in [("read:1:short-then-5", 216), ("read:2:short-then-5", 0)]:
            with self.subTest(plan=plan):
                done, injected = self.run_injected(plan)
                self.assertTrue(injected)
                self.assertEqual(done.returncode, status, done.stderr)
                if status:
                    self.assert_output_of_the_rules(done, "read")
                else:
                    self.assertEqual(self.read("out"), self.reference)

    def test_a_read_of_several_blocks_refused_whole_fails_at_the_block_that_cannot_be_read(self):
        # a.txt's blocks 1 to 32 are read together (1 MiB), then 33 to the end: a device that
        # refuses such a read whole for one bad byte ends the run where reads of one block at a
        # time meet it, as the same byte told by a short read up to it does.
        for block in [*range(1, 33), 33, 36]:  # each block of the first read of 32, and two of the next
            bad = block * BLOCK + 1234
            with self.subTest(block=block):
                whole = self.run_bad_byte(str(bad))
                output = self.read("out")
                short = self.run_bad_byte(f"{bad}:short")
                self.assertEqual(whole.returncode, 216)
                self.assertEqual(whole.stderr.decode(), quirnel_run.report(
                    quirnel_run.IO_ERROR, "in/a.txt: input/output error (code 31)"))
                self.assertEqual((whole.stdout, whole.stderr), (short.stdout, short.stderr))
                self.assertEqual(output, self.read("out"), "the bytes copied up to the bad block are kept")
                self.assertGreaterEqual(len(output), (block - 1) * BLOCK)

    def run_bad_byte(self, bad):
        return merge_injecting(self.dir, QUIRNEL_INJECT_BAD_BYTE=bad)

    def test_attributes_are_set_again_after_the_merge(self):
        self.assertEqual(os.getxattr(self.path("in", "b.txt"), "user.origin"), b"kept")

    def test_a_lock_that_the_file_system_does_not_take_is_told_apart_from_attributes_it_does_not_keep(self):
        # Both are EOPNOTSUPP; the lock was told with the code of attributes not supported.
        for kind, message, detail in [("lock", quirnel_run.NOT_FOUND, "out: operation not supported (code 50)"),
                                      ("attribute", quirnel_run.IO_ERROR, "in/b.txt: operation not supported (code 282)")]:
            with self.subTest(kind=kind):
                done, injected = self.run_injected(f"{kind}:1:{EOPNOTSUPP}")
                self.assertTrue(injected)
                self.assertEqual(done.returncode, 216)
                self.assertEqual(done.stderr.decode(), quirnel_run.report(message, detail))


class InterruptedCalls(ScratchTestCase):
    """A call interrupted by a signal, or by a file system that gives up a request for one
    (a user-space or a network one), is made again: an EINTR on any call of the run changes
    nothing of it."""

    # Every kind of call that the run makes and that may be interrupted, and the outputs that
    # it is made for: a new one, one that holds data (emptied first), a device (whose length
    # is found by moving to its end). The directory's entries come without their types, so
    # that each name's type is looked up.
    CALLS = {**{kind: ("new", "existing") for kind in [
        "open", "status", "lookup", "truncate", "lock", "reserve", "names", "value", "attribute", "stream", "listing",
        "read", "write", "input", "row", "wait"]}, "position": ("device",)}
    OUTPUTS = {"new": "out", "existing": "out", "device": "/dev/null"}
    # Far beyond the calls of any kind in the run: the last tried is the first not made. A
    # sanitized build, whose runs take seconds each, interrupts the first calls of each kind.
    MOST_CALLS = 200
    SANITIZED_CALLS = 3

    def setUp(self):
        super().setUp()
        self.write("in/a.txt", lines(24000, 90, 0))     # about 38 blocks: read ahead, written behind the copy
        self.write("in/b.txt", lines(4000, 70, 20000))
        self.write("in/c.txt", b"last\r\n")
        os.setxattr(self.path("in", "b.txt"), "user.origin", b"kept")
        os.symlink("c.txt", self.path("in", "d.txt"))          # a link to a plain file: merged
        os.symlink("missing", self.path("in", "dangling.txt"))  # passed over, as the folder is
        os.mkdir(self.path("in", "folder.txt"))
        self.names = [name for name in os.listdir(self.path("in")) if not name.startswith(".")]  # as listed

    def merge_as_set(self, output, **settings):
        """A run into the output, made new or holding data first, with the injection's settings:
        its status, rows, reports, output and b.txt's attribute."""
        if output == "existing":
            self.write("out", b"old contents\n" * 5000)
        elif os.path.exists(self.path("out")):
            os.remove(self.path("out"))
        log = self.path("log")
        if os.path.exists(log):
            os.remove(log)
        answers = self.OUTPUTS[output].encode() + b"\nin/*\n"
        done = merge_injecting(self.dir, answers, QUIRNEL_INJECT_LOG=log, QUIRNEL_INJECT_HIDE_TYPES="1", **settings)
        written = self.read("out") if self.OUTPUTS[output] == "out" else b""
        ended = (done.returncode, done.stdout.decode(), done.stderr.decode(), written,
                 os.getxattr(self.path("in", "b.txt"), "user.origin"))
        return ended, os.path.exists(log)

    def test_an_interrupted_call_of_each_kind_is_made_again_and_the_run_ends_as_without_it(self):
        # The open of the pattern's folder, the directory's read, the status, the emptying and
        # the measure of the output and the setting of an input's attributes took EINTR for a
        # failure, and a name's look-up took it for "not a plain file".
        plain = {output: self.merge_as_set(output)[0] for output in self.OUTPUTS}
        merged = ["a.txt", "b.txt", "c.txt", "d.txt"]
        self.assertEqual(plain["new"][:3], (0, quirnel_run.transcript("out", "in/*", merged), ""))
        self.assertEqual(plain["existing"], plain["new"])
        runs = 0
        sanitized = bool(os.environ.get("QUIRNEL_SANITIZED"))
        tried = self.SANITIZED_CALLS if sanitized else self.MOST_CALLS
        for kind, outputs in self.CALLS.items():
            for output in outputs:
                with self.subTest(kind=kind, output=output):
                    for call in range(1, tried + 1):
                        ended, injected = self.merge_as_set(output, QUIRNEL_INJECT=f"{kind}:{call}:{EINTR}")
                        if not injected:
                            break
                        runs += 1
                        self.assertEqual(ended, plain[output], f"the {kind} call {call} interrupted")
                    self.assertGreater(call, 1, f"no {kind} call was made")
                    self.assertTrue(sanitized or call < self.MOST_CALLS)
        print(f"\n{runs} runs, each with one call interrupted, each ended as without it")

    def test_a_look_up_of_a_names_type_that_fails_fails_the_listing_at_that_name(self):
        # A failing look-up was taken for "not a plain file": the name was left out in silence,
        # and where every look-up failed the report said that nothing matched.
        plain, _ = self.merge_as_set("new")
        cases = [(call, error, False) for call in range(1, len(self.names) + 1) for error in [EINTR, EIO]]
        for call, error, lasting in cases + [(1, EIO, True)]:
            name = self.names[call - 1]
            with self.subTest(call=call, name=name, error=error, lasting=lasting):
                settings = {"QUIRNEL_INJECT_LASTING": "1"} if lasting else {}
                ended, injected = self.merge_as_set("new", QUIRNEL_INJECT=f"lookup:{call}:{error}", **settings)
                self.assertTrue(injected)
                if error == EINTR:
                    self.assertEqual(ended, plain)
                    continue
                self.assertEqual(ended[:4], (216, quirnel_run.transcript("out", "in/*", finished=False),
                                             quirnel_run.report(quirnel_run.NOT_FOUND, f"in/{name}: {REASONS[EIO]}"), b""))


class TheBlockRules(ScratchTestCase):
    """A disk that is full at a chosen byte, a read that fails after it, and terminating
    signals, against what the block rules give."""

    NAMES = ["a.txt", "b.txt", "c.txt", "d.txt"]

    def setUp(self):
        super().setUp()
        rng = random.Random(7)
        self.regions = []
        for index, name in enumerate(self.NAMES):
            data = b"".join(b"x" * rng.choice([0, 3, 40, 90, 254, 255, 256, 300]) + rng.choice([b"\n", b"\r\n", b"\r"])
                            for _ in range(25000 + 8000 * index))
            self.write("in/" + name, data)
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        self.reference = self.read("out")
        # Each file long enough that its writes, after the first MiB, run behind the copy.
        self.assertGreater(len(self.reference), 16 * 1024 * 1024)
        self.points = commit_points(self.reference)
        # Each file's stretch of the output: its lines and the one-space line after them.
        ends = [m.end() for m in re.finditer(rb" \r\n", self.reference)]
        self.assertEqual(len(ends), len(self.NAMES), "no input line is a single space")
        self.regions = ends

    def run_with(self, extra, answers=b"out\nin/*\n"):
        return merge_injecting(self.dir, answers, **extra)

    def rows_until(self, failing):
        """The rows shown when the rules' write for the commit ending at failing fails (None:
        the write at the close)."""
        if failing is None:
            return quirnel_run.transcript("out", "in/*", self.NAMES)
        loaded = next(index for index, end in enumerate(self.regions) if failing - 1 < end)
        return quirnel_run.transcript("out", "in/*", self.NAMES[:loaded + 1], finished=False)

    def expected_at_full_disk(self, full):
        """The rows and the output that the block rules give on a disk full at that byte."""
        failing = next((point for point in self.points if point > full), None)
        return self.rows_until(failing), self.reference[:full]

    def expected_when_writes_fail_past(self, limit):
        """The rows and the output that the block rules give when every write reaching past
        that byte fails whole."""
        held = 0
        for _, end, commit in quirnel_run.rules_writes(self.reference):
            if end > limit:
                return self.rows_until(commit), self.reference[:held]
            held = end
        raise AssertionError("no write reaches past the limit")

    def full_disk_positions(self):
        runs = [mebibytes * 1024 * 1024 + shift for mebibytes in (1, 2, 5, 9, 14) for shift in (-1, 0, 1)]
        blocks = [block * BLOCK + 100 for block in (0, 5, 40, 77)]
        last = self.points[-1]
        return runs + blocks + [last - 1, last, len(self.reference) - 1]

    def assert_ended_as_the_rules_do(self, injected, expected, reason):
        """Runs the merge with each injection at each position, writes at once or several
        waiting behind the copy, against the rows and output that the rules give."""
        for slow in ["0", "300"]:
            for position, (rows, output) in expected.items():
                with self.subTest(position=position, slow=slow):
                    done = self.run_with({injected: str(position), "QUIRNEL_INJECT_SLOW": slow})
                    self.assertEqual(done.returncode, 216)
                    self.assertEqual(done.stderr.decode(), quirnel_run.report(quirnel_run.IO_ERROR, "out: " + reason))
                    self.assertEqual(done.stdout.decode(), rows)
                    self.assertEqual(len(self.read("out")), len(output))
                    self.assertEqual(self.read("out"), output)
                    self.assert_no_space_reserved_behind_end("out")

    def test_a_full_disk_anywhere_ends_the_run_as_the_rules_do(self):
        expected = {full: self.expected_at_full_disk(full) for full in self.full_disk_positions()}
        self.assert_ended_as_the_rules_do("QUIRNEL_INJECT_FULL", expected, "no space left on device (code 112)")

    def test_writes_that_fail_whole_past_a_byte_end_the_run_as_the_rules_do(self):
        # A failing disk writes nothing of a failed write: the runs behind the copy are written
        # again as the rules' own writes, so that every commit before the failure is kept.
        pieces = quirnel_run.crossing_pieces(self.reference)
        inside_pieces = [start + 1 for start, end in pieces[3::97] if end - start > 1]  # the block's bytes fit, the piece fails
        expected = {limit: self.expected_when_writes_fail_past(limit)
                    for limit in self.full_disk_positions() + inside_pieces[:6]}
        self.assert_ended_as_the_rules_do("QUIRNEL_INJECT_FAIL_PAST", expected, "input/output error (code 31)")

    def test_a_write_that_fails_once_leaves_what_it_would_had_the_failure_lasted(self):
        # The output's writes were written again after a failure, and ones that passed then put
        # the failed write's bytes in the file.
        self.write("small/a.txt", (b"x" * 99 + b"\n") * 1000)  # 101,003 bytes out: written inline
        status, _, err = self.merge("small_out", "small/*")
        self.assertEqual(status, 0, err)
        small = self.read("small_out")
        cases = [("small/*", "small_out", small, at) for at in [0, 100, 32723, 32724, 32768, 70000, len(small) - 1]]
        cases += [("in/*", "out", self.reference, at) for at in
                  [0, 200000, 1310720, 1310800, 5 * 2**20 + 7, 9 * 2**20 - 1, len(self.reference) - 1]]
        for pattern, name, reference, at in cases:
            with self.subTest(pattern=pattern, at=at):
                answers = f"{name}\n{pattern}\n".encode()
                once = self.run_with({"QUIRNEL_INJECT_WRITE_AT": str(at)}, answers)
                output = self.read(name)
                lasting = self.run_with({"QUIRNEL_INJECT_WRITE_AT": str(at), "QUIRNEL_INJECT_LASTING": "1"}, answers)
                self.assertEqual(once.returncode, 216)
                self.assertEqual(once.stderr.decode(), quirnel_run.report(
                    quirnel_run.IO_ERROR, name + ": input/output error (code 31)"))
                self.assertEqual((once.stdout, once.stderr, output), (lasting.stdout, lasting.stderr, self.read(name)))
                # Every commit before the failed write, and nothing of it: the failed write holds
                # the byte at, and no more than a run of the writes behind the copy.
                self.assertEqual(output, reference[:len(output)])
                self.assertIn(len(output), {0, *(end for _, end, _ in quirnel_run.rules_writes(reference))})
                self.assertLessEqual(len(output), at)
                self.assertGreater(len(output), at - 2 * 256 * 1024 if at > 2 * 256 * 1024 else -1)
                self.assert_no_space_reserved_behind_end(name)

    def assert_refused_once_ends_as_lasting(self, name, pattern, settings, once, lasting={}, fill=lambda: None):
        """Runs the merge on a disk that runs out of space as the settings (and fill, called
        before each run) make it, with the refusal passing after its first time (the settings
        once adds) and lasting (those lasting adds): both end alike, by the full disk. Their
        rows and output."""
        answers = f"{name}\n{pattern}\n".encode()
        ended = {}
        for disk, extra in [("refused once", once), ("lasting", lasting)]:
            fill()
            done = self.run_with({**settings, **extra}, answers)
            self.assertEqual(done.returncode, 216, disk)
            self.assertEqual(done.stderr.decode(), quirnel_run.report(
                quirnel_run.IO_ERROR, name + ": no space left on device (code 112)"), disk)
            self.assert_no_space_reserved_behind_end(name)
            ended[disk] = (done.stdout, self.read(name))
        self.assertEqual(len(ended["refused once"][1]), len(ended["lasting"][1]))
        self.assertEqual(ended["refused once"], ended["lasting"])
        return ended["lasting"]

    def test_a_write_cut_short_whose_continuation_is_refused_once_keeps_what_got_in(self):
        # Where the space came back for the write again, the file was cut back to the failed
        # commit's start: 32,823 bytes where the lasting full disk leaves 40,000.
        self.write("small/a.txt", (b"x" * 99 + b"\n") * 1000)  # 101,003 bytes out: written inline
        status, _, err = self.merge("small_out", "small/*")
        self.assertEqual(status, 0, err)
        small = self.read("small_out")
        cases = [("small/*", "small_out", small, 40000)]  # inline, on the main thread
        # The writer thread's runs, more than 1 MiB behind each settle: cut short inside a run,
        # or refused whole at a run's start, where the commit began in the run before.
        cases += [("in/*", "out", self.reference, full) for full in [5000000, 12 * 2**20 + 12345, 7 * 2**20]]
        for pattern, name, reference, full in cases:
            for slow in ["0", "300"]:
                with self.subTest(pattern=pattern, full=full, slow=slow):
                    rows, output = self.assert_refused_once_ends_as_lasting(
                        name, pattern, {"QUIRNEL_INJECT_FULL": str(full), "QUIRNEL_INJECT_SLOW": slow},
                        {"QUIRNEL_INJECT_FULL_ONCE": "1"})
                    self.assertEqual(output, reference[:full])
                    if name == "out":
                        self.assertEqual(rows.decode(), self.expected_at_full_disk(full)[0])
        # A write cut short whose continuation is refused, and every later write refused whole
        # where the refusal lasts: what the cut write got in stays either way. The second write
        # is inline; the 40th and 70th are runs of the writer thread, whose bytes depend on how
        # the commits were gathered, so each run is held to where its own cut write stopped.
        log = os.path.join(self.dir, "injected.log")
        for pattern, name, reference, write in [("small/*", "small_out", small, 2), ("in/*", "out", self.reference, 40),
                                                ("in/*", "out", self.reference, 70)]:
            for refusal, lasting in [("once", {}), ("lasting", {"QUIRNEL_INJECT_LASTING": "1"})]:
                with self.subTest(pattern=pattern, write=write, refusal=refusal):
                    if os.path.exists(log):
                        os.remove(log)
                    done = self.run_with({"QUIRNEL_INJECT": f"write:{write}:short-then-{ENOSPC}",
                                          "QUIRNEL_INJECT_LOG": log, **lasting}, f"{name}\n{pattern}\n".encode())
                    self.assertEqual(done.returncode, 216)
                    self.assertEqual(done.stderr.decode(), quirnel_run.report(
                        quirnel_run.IO_ERROR, name + ": no space left on device (code 112)"))
                    with open(log) as f:
                        cut = int(re.search(r"cut at (\d+)", f.read()).group(1))
                    self.assertNotIn(cut, {0, *(end for _, end, _ in quirnel_run.rules_writes(reference))})
                    self.assertEqual(self.read(name), reference[:cut], "the cut write's bytes are kept")
                    self.assert_no_space_reserved_behind_end(name)

    def test_a_real_full_tmpfs_whose_space_comes_back_keeps_what_got_in(self):
        mount = tempfile.mkdtemp(prefix="quirnel-tmpfs-")
        self.addCleanup(os.rmdir, mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", mount], capture_output=True).returncode:
            self.skipTest("mounting a tmpfs is not allowed here")
        self.addCleanup(subprocess.run, ["umount", mount], check=True)
        self.write("small/a.txt", (b"x" * 99 + b"\n") * 1000)  # 101,003 bytes out: written inline
        filler = os.path.join(mount, "filler")
        name = os.path.join(mount, "out")
        # Inline writes, then the writer thread's runs, more than 1 MiB into the first input.
        for pattern, room in [("small/*", 40960), ("in/*", 2 * 2**20 + 12288)]:
            with self.subTest(pattern=pattern, room=room):
                status, _, err = self.merge("reference", pattern)
                self.assertEqual(status, 0, err)
                reference = self.read("reference")

                def fill():
                    """The tmpfs empty but for a filler that leaves room bytes free."""
                    for stale in [name, filler]:
                        if os.path.exists(stale):
                            os.remove(stale)
                    space = os.statvfs(mount)
                    with open(filler, "wb") as f:
                        f.write(b"\0" * (space.f_bavail * space.f_frsize - room))
                _, output = self.assert_refused_once_ends_as_lasting(name, pattern, {}, {"QUIRNEL_INJECT_FREE": filler}, fill=fill)
                self.assertEqual(output, reference[:room])

    def test_a_read_that_fails_after_a_failed_write_does_not_hide_it(self):
        full = 200 * 1024
        rows, output = self.expected_at_full_disk(full)
        for read in [12, 20, 40, 60]:
            with self.subTest(read=read):
                done = self.run_with({"QUIRNEL_INJECT_FULL": str(full), "QUIRNEL_INJECT_SLOW": "300",
                                      "QUIRNEL_INJECT": f"read:{read}:{EIO}"})
                self.assertEqual(done.stderr.decode(), quirnel_run.report(
                    quirnel_run.IO_ERROR, "out: no space left on device (code 112)"))
                self.assertEqual(done.stdout.decode(), rows)
                self.assertEqual(self.read("out"), output)

    def test_a_terminating_signal_leaves_what_the_rules_had_written(self):
        # A merge long enough to be caught in the middle: about 60 MiB.
        lines = self.read("in/d.txt")
        for index in range(8):
            self.write(f"in/long{index}.txt", lines * 5)
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        self.reference = self.read("out")
        allowed = {0, len(self.reference), *commit_points(self.reference)}
        rng = random.Random(11)
        ended_by_signal = 0
        # A fault signal that another process sends (kill -SEGV) ends the run as a terminating
        # one does: at a safe point, not from inside its handler over the copy it interrupted.
        endings = [signal.SIGTERM, signal.SIGINT, signal.SIGSEGV]
        for trial in range(15):
            ending = endings[trial % len(endings)]
            process = started(self.dir, stdout=subprocess.DEVNULL,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            time.sleep(rng.uniform(0.005, 0.08))
            process.send_signal(ending)
            status = process.wait(timeout=60)
            output = self.read("out") if os.path.exists(self.path("out")) else b""
            if status == 0:
                self.assertEqual(output, self.reference)
                continue
            ended_by_signal += 1
            self.assertEqual(status, -ending)
            self.assertTrue(len(output) in allowed, f"trial {trial}: {len(output)} bytes, not where a rules' write ends")
            self.assertEqual(output, self.reference[:len(output)])
            if os.path.exists(self.path("out")):
                self.assert_no_space_reserved_behind_end("out")
        self.assertGreater(ended_by_signal, 9)

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers run threads of their own")
    def test_a_fault_signal_sent_to_the_writer_thread_ends_the_run_at_a_safe_point(self):
        # The writer thread blocked every signal: one sent to it stayed pending, and the run
        # went on to its end.
        tgkill = 234 if os.uname().machine == "x86_64" else 131
        libc = ctypes.CDLL(None, use_errno=True)
        allowed = {0, len(self.reference), *commit_points(self.reference)}
        env = injecting(QUIRNEL_INJECT_SLOW="300")
        process = started(self.dir, stdout=subprocess.DEVNULL, env=env,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        threads = []
        while not threads and process.poll() is None:
            threads = [int(task) for task in os.listdir(f"/proc/{process.pid}/task") if int(task) != process.pid]
            time.sleep(0.001)
        self.assertTrue(threads, "the writer thread ran")
        self.assertEqual(libc.syscall(tgkill, process.pid, threads[0], signal.SIGSEGV), 0)
        self.assertEqual(process.wait(timeout=60), -signal.SIGSEGV)
        output = self.read("out")
        self.assertIn(len(output), allowed)
        self.assertEqual(output, self.reference[:len(output)])
        self.assert_no_space_reserved_behind_end("out")


class KilledMidMerge(ScratchTestCase):
    """SIGKILL, which no process can catch or settle for, at random moments of a large merge:
    the output's writes go out in order, so the file always holds a prefix of the merged bytes,
    with no hole and no piece ahead of its place."""

    MIB = 1024 * 1024
    FILES = 8
    CHUNK = 1024 * 1024  # the comparison reads both files in pieces, not 256 MiB at once

    def write_inputs(self):
        """256 MiB in eight files of numbered lines, so that no stretch of the output is
        mistaken for another; line ends of every kind."""
        ends = [b"\n", b"\r\n", b"\r"]
        number = 0
        for index in range(self.FILES):
            rows, size = [], 0
            while size < 32 * self.MIB:
                row = b"%09d " % number + b"y" * (number * 13 % 300) + ends[number % 3]
                rows.append(row)
                size += len(row)
                number += 1
            self.write(f"in/part{index}.txt", b"".join(rows))

    def is_prefix(self, output, reference):
        with open(output, "rb") as got, open(reference, "rb") as merged:
            while True:
                piece = got.read(self.CHUNK)
                if not piece:
                    return True
                if merged.read(len(piece)) != piece:
                    return False

    def test_sigkill_at_any_moment_leaves_a_prefix_of_the_merged_bytes(self):
        self.write_inputs()
        began = time.monotonic()
        status, _, err = self.merge("out", "in/*")
        whole = time.monotonic() - began
        self.assertEqual(status, 0, err)
        os.rename(self.path("out"), self.path("merged"))
        length = os.path.getsize(self.path("merged"))
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        killed = 0
        # A sanitized merge of 256 MiB takes seconds: fewer trials keep the suite's time modest.
        trials = 6 if os.environ.get("QUIRNEL_SANITIZED") else 10
        for trial in range(trials):
            where = f"seed {seed}, trial {trial}"
            process = started(self.dir, stdout=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.0, whole))
            process.kill()
            status = process.wait(timeout=60)
            if not os.path.exists(self.path("out")):
                continue
            size = os.path.getsize(self.path("out"))
            self.assertLessEqual(size, length, where)
            self.assertTrue(self.is_prefix(self.path("out"), self.path("merged")), f"{where}: {size} bytes, not a prefix")
            killed += status == -signal.SIGKILL and 0 < size < length
            os.remove(self.path("out"))
        self.assertGreater(killed, 2, f"seed {seed}: too few runs killed part of the way")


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

    def test_a_terminating_signal_ends_the_process_while_a_row_waits_for_its_reader(self):
        # The signal waited for a safe point that never came: the process lived until the
        # pipe was drained.
        for index in range(20000):
            self.write(f"in/{index:05d}.txt", b"")
        self.write("in/zlong.txt", lines(300000, 100, 0))
        for ending in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=ending):
                reading, writing = os.pipe()  # nobody reads it
                process = started(self.dir, stdout=writing)
                os.close(writing)
                self.assertTrue(self.blocked_in_a_write(process.pid), "the rows fill the pipe")
                process.send_signal(ending)
                self.assertEqual(process.wait(timeout=1), -ending)
                os.close(reading)
                output = self.read("out")
                empty_inputs = b"\r\n \r\n" * 20000
                self.assertEqual(output, empty_inputs[:len(output)])
                self.assertIn(len(output), {0, *commit_points(empty_inputs)})

    def test_a_terminating_signal_behind_a_read_that_does_not_give_up_ends_the_run_within_a_second(self):
        # The signal waited for the read: a read of 8 s ended the run 31 s after SIGTERM. Its
        # second read waits 3 s whatever signal comes; the first block was copied and committed
        # before it. The output holds what the rules had written then: what a failure of that
        # read leaves.
        self.write("in/a.txt", lines(24000, 90, 0))
        failed = merge_injecting(self.dir, QUIRNEL_INJECT="read:2:5", QUIRNEL_INJECT_LASTING="1")
        self.assertEqual(failed.returncode, 216, failed.stderr)
        expected = self.read("out")
        self.assertGreater(len(expected), 0, "the first block was committed before the read")
        os.remove(self.path("out"))
        log = self.path("log")
        for ending in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=ending):
                if os.path.exists(log):
                    os.remove(log)
                process = started(self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=injecting(QUIRNEL_INJECT_STUBBORN_READ="2:3000", QUIRNEL_INJECT_LOG=log))
                while not (os.path.exists(log) and b"stubborn" in self.read("log")):
                    self.assertIsNone(process.poll(), "the run waits in its second read")
                    time.sleep(0.002)
                sent = time.monotonic()
                process.send_signal(ending)
                status = process.wait(timeout=10)
                waited = time.monotonic() - sent
                self.assertEqual(status, -ending)
                self.assertLess(waited, 1.0, "ended by the signal, not by the read's end")
                self.assertEqual(self.read("out"), expected)
                self.assert_no_space_reserved_behind_end("out")
                os.remove(self.path("out"))

    @staticmethod
    def blocked_in_a_write(pid):
        """True once the process sleeps in a write to the pipe."""
        for _ in range(500):
            with open(f"/proc/{pid}/wchan") as f:
                waiting = f.read()
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state == "S" and "pipe" in waiting:
                return True
            time.sleep(0.01)
        return False

    def test_standard_output_closed_early_does_not_stop_the_merge(self):
        self.make_inputs(40, 5000)
        process, _ = self.start_merge(b"Ok, working")
        process.stdin.close()
        process.stdout.close()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(self.read("out").count(b"\r\n \r\n"), 40)


class GatheredRows(ScratchTestCase):
    """Rows to a standard output that is not a terminal go out many in one write, but never
    wait for a long copy, and all of them are out before a report and at the end."""

    def run_into_one_pipe(self, extra=None):
        """The merge of in/* with its rows and reports in one pipe, as a script collects them."""
        env = injecting(**(extra or {}))
        done = subprocess.run([quirnel_run.BINARY], input=b"out\nin/*\n", cwd=self.dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return done.returncode, done.stdout.decode()

    def test_a_long_copy_shows_its_row_as_it_begins(self):
        for index in range(3):
            self.write(f"in/{index}.txt", lines(20, 50, index))
        self.write("in/long.txt", lines(40000, 100, 0))  # about 2.3 MiB: the first block, then three reads
        env = injecting(QUIRNEL_INJECT_SLOW_READ="250000")
        process = started(self.dir, stdout=subprocess.PIPE, env=env)
        seen = b""
        while b"Loading: long.txt\n" not in seen:
            more = process.stdout.read1(4096)
            self.assertNotEqual(more, b"", "the run ended before its row was seen")
            seen += more
        self.assertNotIn(b"Writing: ", seen, "the row came with the end of the copy")
        # The row goes out once the second read is in; the copy then waits for the third.
        self.assertLess(os.path.getsize(self.path("out")), 2 * 1024 * 1024, "the row came with the end of the copy")
        rest = process.stdout.read()
        self.assertEqual(process.wait(timeout=60), 0)
        names = ["0.txt", "1.txt", "2.txt", "long.txt"]
        self.assertEqual((seen + rest).decode(), quirnel_run.transcript("out", "in/*", names))

    def test_the_rows_before_a_failure_are_out_before_its_report(self):
        # Many small inputs, so that many rows are gathered when the failure comes.
        for index in range(600):
            self.write(f"in/{index:03d}.txt", lines(10, 90, index))
        names = sorted(os.listdir(self.path("in")))
        status, shown = self.run_into_one_pipe()
        self.assertEqual(status, 0)
        self.assertEqual(shown, quirnel_run.transcript("out", "in/*", names))
        reference = self.read("out")
        regions = [m.end() for m in re.finditer(rb"\r\n \r\n", reference)]
        os.chmod(self.path("in", "537.txt"), 0o444)
        status, shown = self.run_into_one_pipe()
        self.assertEqual(status, 216)
        self.assertEqual(shown, quirnel_run.transcript("out", "in/*", names[:537], finished=False) +
                         quirnel_run.report(quirnel_run.NOT_FOUND, "in/537.txt: read-only file (code 5)"))
        os.chmod(self.path("in", "537.txt"), 0o644)
        for full in [BLOCK * 3 + 7, len(reference) // 2, len(reference) - 1]:
            with self.subTest(full=full):
                status, shown = self.run_into_one_pipe({"QUIRNEL_INJECT_FULL": str(full)})
                failing = next((point for point in commit_points(reference) if point > full), None)
                loaded = len(names) if failing is None else next(i for i, end in enumerate(regions) if failing - 1 < end) + 1
                self.assertEqual(status, 216)
                self.assertEqual(shown, quirnel_run.transcript("out", "in/*", names[:loaded], finished=failing is None) +
                                 quirnel_run.report(quirnel_run.IO_ERROR, "out: no space left on device (code 112)"))
                self.assertEqual(self.read("out"), reference[:full])

    def test_a_terminating_signal_among_many_small_inputs_shows_every_row_behind_the_output(self):
        for index in range(10000):
            self.write(f"in/{index:05d}.txt", lines(2, 40, index))
        names = sorted(os.listdir(self.path("in")))
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        reference = self.read("out")
        allowed = {0, *commit_points(reference)}
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        ended_by_signal = 0
        for trial in range(8):
            process = started(self.dir, stdout=subprocess.PIPE)
            seen = b""
            while b"Loading: " not in seen:
                seen += process.stdout.read1(65536)
            time.sleep(rng.uniform(0.0, 0.05))
            process.send_signal(signal.SIGTERM)
            seen += process.stdout.read()
            status = process.wait(timeout=5)
            if status == 0:
                continue
            ended_by_signal += 1
            where = f"seed {seed}, trial {trial}"
            self.assertEqual(status, -signal.SIGTERM, where)
            output = self.read("out")
            self.assertIn(len(output), allowed, where)
            self.assertEqual(output, reference[:len(output)], where)
            shown = seen.decode()
            rows = shown[shown.index("Loading: "):]
            self.assertTrue(rows.endswith("\n"), where)
            loaded = re.findall(r"Loading: (.*)\n", rows)
            self.assertEqual(loaded, names[:len(loaded)], where)
            self.assertLessEqual(output.count(b"\r\n \r\n"), len(loaded), where + ": an input in the output without its row")
        self.assertGreater(ended_by_signal, 2, f"seed {seed}")


class Leases(ScratchTestCase):
    """An input on which another process holds a read lease: an open for writing waits until
    the lease is broken (45 s by default), but a terminating signal ends that wait, and an open
    ahead of its turn never waits."""

    def setUp(self):
        super().setUp()
        # The lease is broken by signalling its holder, this process: it goes on.
        self.previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
        self.holders = []

    def tearDown(self):
        for holder in self.holders:
            os.close(holder)
        signal.signal(signal.SIGIO, self.previous)
        super().tearDown()

    def lease(self, name):
        holder = os.open(self.path(name), os.O_RDONLY)
        self.holders.append(holder)
        fcntl.fcntl(holder, fcntl.F_SETLEASE, fcntl.F_RDLCK)

    def make_inputs(self, count):
        for index in range(count):
            self.write(f"in/{index:03d}.txt", lines(20, 90, index))
        names = sorted(os.listdir(self.path("in")))
        status, _, err = self.merge("out", "in/*")
        self.assertEqual(status, 0, err)
        return names, self.read("out")

    def start(self):
        return started(self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_a_terminating_signal_ends_an_open_that_a_lease_holds_back(self):
        # The open waited out the lease, and the run went on to copy the other inputs and
        # write "Writing: out" before the signal ended it.
        for count, leased in [(3, 0), (100, 34)]:
            with self.subTest(inputs=count, leased=leased):
                names, reference = self.make_inputs(count)
                self.lease(f"in/{names[leased]}")
                process = self.start()
                time.sleep(1)
                process.send_signal(signal.SIGTERM)
                shown, _ = process.communicate(timeout=5)
                self.assertEqual(process.returncode, -signal.SIGTERM)
                self.assertEqual(shown.decode(), quirnel_run.transcript("out", "in/*", names[:leased], finished=False))
                ends = [m.end() for m in re.finditer(rb"\r\n \r\n", reference)]
                before = ends[leased - 1] if leased else 0
                self.assertEqual(self.read("out"), reference[:max([0, *(p for p in commit_points(reference) if p <= before)])])
                os.close(self.holders.pop())
                os.remove(self.path("out"))

    def test_a_failure_before_an_input_that_a_lease_holds_back_is_told_at_once(self):
        # The report waited for the open ahead of the leased input, 45 s.
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: no input is opened ahead")
        names, _ = self.make_inputs(100)
        os.chmod(self.path("in", names[29]), 0o444)
        self.lease(f"in/{names[31]}")
        process = self.start()
        shown, err = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 216)
        self.assertEqual(shown.decode(), quirnel_run.transcript("out", "in/*", names[:29], finished=False))
        self.assertEqual(err.decode(), quirnel_run.report(quirnel_run.NOT_FOUND, f"in/{names[29]}: read-only file (code 5)"))


class InputsOpenedAhead(ScratchTestCase):
    """Many small inputs are opened ahead of their turn on other threads. Whatever an input
    meets is told in its turn, with the rows, the report and the output of a run that opens
    every input in its turn: the same run held to one processor, where none is opened ahead."""

    SMALL = 200
    CHANGED = 120  # far beyond the inputs opened ahead when the change is made
    READ_DELAY_US = "4000"

    def setUp(self):
        super().setUp()
        # A long first input, whose row is seen while it is copied: the listing is made, and the
        # opens ahead, which start at the first small input, have not begun.
        self.write("in/a_long.txt", lines(20000, 100, 0))
        for index in range(self.SMALL):
            self.write(f"in/b{index:03d}.txt", lines(10, 60, index))
        self.names = sorted(os.listdir(self.path("in")))
        self.changed = f"b{self.CHANGED:03d}.txt"

    def run_changing(self, change, one_processor):
        """The merge, with change() made while the long input is copied."""
        env = injecting(QUIRNEL_INJECT_SLOW_READ=self.READ_DELAY_US)
        processors = os.sched_getaffinity(0)
        pin = (lambda: os.sched_setaffinity(0, {min(processors)})) if one_processor else None
        process = started(self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, preexec_fn=pin)
        seen = b""
        while b"Loading: a_long.txt\n" not in seen:
            more = process.stdout.read1(4096)
            self.assertNotEqual(more, b"", "the run ended before the long input's row was seen")
            seen += more
        undo = change(self.path("in", self.changed))
        rest, err = process.communicate(timeout=60)
        seen += rest
        status = process.returncode
        if undo:
            undo()
        return status, seen.decode(), err.decode(), self.read("out")

    def test_an_input_changed_before_its_turn_is_met_in_its_turn(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one processor: no input is opened ahead")
        status, shown, err, reference = self.run_changing(lambda path: None, one_processor=False)
        self.assertEqual(status, 0, err)
        self.assertEqual(shown, quirnel_run.transcript("out", "in/*", self.names))
        loaded = self.names.index(self.changed)
        ends = [m.end() for m in re.finditer(rb"\r\n \r\n", reference)]
        # The output as the rules leave it when the open fails: up to the last commit within the
        # inputs before it.
        before_failure = reference[:max(p for p in commit_points(reference) if p <= ends[loaded - 1])]

        def read_only(path):
            os.chmod(path, 0o444)

        def locked(path):
            holder = os.open(path, os.O_RDWR)
            fcntl.flock(holder, fcntl.LOCK_EX)
            return lambda: os.close(holder)

        def vanished(path):
            os.remove(path)

        def a_folder(path):
            os.remove(path)
            os.mkdir(path)

        def new_contents(path):
            with open(path + ".new", "wb") as f:
                f.write(b"written anew\n")
            os.rename(path + ".new", path)

        for change in [read_only, locked, vanished, a_folder, new_contents]:
            with self.subTest(change=change.__name__):
                self.restore_changed_input()
                status, shown, err, output = self.run_changing(change, one_processor=False)
                self.restore_changed_input()
                self.assertEqual((status, shown, err, output), self.run_changing(change, one_processor=True))
                if change is new_contents:
                    self.assertEqual(status, 0, err)
                    self.assertIn(b"written anew\r\n \r\n", output)
                    continue
                # Told in its turn: the rows before it, its report, and the output before it.
                self.assertEqual(status, 216)
                self.assertEqual(shown, quirnel_run.transcript("out", "in/*", self.names[:loaded], finished=False))
                self.assertTrue(err.startswith(quirnel_run.NOT_FOUND + f"in/{self.changed}: "), err)
                self.assertEqual(output, before_failure)

    def merge_small_inputs(self, preexec=None, pass_fds=(), change=None):
        """The merge of small/*; change(pid) is called while it runs."""
        env = injecting(QUIRNEL_INJECT_SLOW_READ="2000" if change else "0")
        process = subprocess.Popen([quirnel_run.BINARY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.dir, env=env, preexec_fn=preexec, pass_fds=pass_fds)
        if change:
            change(process.pid)
        out, err = process.communicate(b"out\nsmall/*\n", timeout=120)
        return process.returncode, out.decode(), err.decode(), self.read("out")

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' own checks need descriptors of their own")
    def test_descriptors_running_out_ahead_never_fail_a_run(self):
        for index in range(300):
            self.write(f"small/{index:03d}.txt", lines(8, 50, index))
        # A second name of one file: its lock, held ahead by the first name, refuses the open
        # ahead, so the second is opened in its turn, while other inputs are held open ahead.
        os.remove(self.path("small", "151.txt"))
        os.link(self.path("small", "150.txt"), self.path("small", "151.txt"))
        names = sorted(os.listdir(self.path("small")))
        status, shown, err, reference = self.merge_small_inputs()
        self.assertEqual(status, 0, err)
        self.assertIn(lines(8, 50, 150).replace(b"\n", b"\r\n") * 2, reference.replace(b"\r\n \r\n", b"\r\n"))
        expected = (0, quirnel_run.transcript("out", "small/*", names), "", reference)
        limit = 64  # room enough to open ahead, until the descriptors held by others take it
        held = [os.open(os.devnull, os.O_RDONLY) for _ in range(limit - 8)]
        try:
            for taken in [0, 40, 48, 52, 54, 55, 56]:
                with self.subTest(taken=taken):
                    def few_descriptors():
                        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                    self.assertEqual(self.merge_small_inputs(few_descriptors, held[:taken]), expected)
        finally:
            for descriptor in held:
                os.close(descriptor)
        # The limit lowered while inputs are held open ahead, at a random moment of the run.
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        for trial in range(6):
            lowered = rng.randint(8, 24)
            def lower(pid):
                time.sleep(rng.uniform(0.0, 0.25))
                resource.prlimit(pid, resource.RLIMIT_NOFILE, (lowered, lowered))
            with self.subTest(seed=seed, trial=trial, lowered=lowered):
                self.assertEqual(self.merge_small_inputs(change=lower), expected, f"seed {seed}")

    def test_every_name_of_a_file_named_more_than_once_is_merged(self):
        # An open ahead of a later name locks the file before an earlier name's turn comes:
        # the earlier name's open in its turn must not be refused by this run's own lock.
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        for index in range(300):
            self.write(f"small/{index:03d}.txt", lines(8, 50, index))
        for first in rng.sample(range(299), 30):
            os.remove(self.path("small", f"{first + 1:03d}.txt"))
            os.link(self.path("small", f"{first:03d}.txt"), self.path("small", f"{first + 1:03d}.txt"))
        names = sorted(os.listdir(self.path("small")))
        expected = b"".join(self.read(f"small/{name}").replace(b"\n", b"\r\n") + b" \r\n" for name in names)
        for trial in range(5):
            status, shown, err, output = self.merge_small_inputs()
            self.assertEqual((status, err), (0, ""), f"seed {seed}, trial {trial}")
            self.assertEqual(output, expected, f"seed {seed}, trial {trial}")

    @unittest.skipIf(os.environ.get("QUIRNEL_SANITIZED"), "the sanitizers' own checks need descriptors of their own")
    def test_ten_descriptors_merge_ten_thousand_inputs(self):
        for index in range(10000):
            self.write(f"small/{index:05d}.txt", lines(2, 30, index))
        names = sorted(os.listdir(self.path("small")))
        status, shown, err, output = self.merge_small_inputs(
            lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (10, 10)))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(shown, quirnel_run.transcript("out", "small/*", names))
        self.assertEqual(output.count(b"\r\n \r\n"), 10000)

    def restore_changed_input(self):
        """The inputs as they were before a change."""
        path = self.path("in", self.changed)
        if os.path.isdir(path):
            os.rmdir(path)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        self.write(f"in/{self.changed}", lines(10, 60, self.CHANGED))


if __name__ == "__main__":
    quirnel_run.main()
