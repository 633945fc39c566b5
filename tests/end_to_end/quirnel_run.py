"""Runs the real quirnel binary for the end-to-end tests."""

import os
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ.get("QUIRNEL_BINARY", "")

BANNER = (
    "\n"
    "  Quirnel, a very simple program designed to merge multpile TEXT files\n"
    " into one file.\n"
    " (c) the Quirnel authors\n"
    "\n"
    "\n"
)
OUTPUT_PROMPT = "What is the name of the output file? "
INPUT_PROMPT = "What {wildcards accapted} is the input path/files? "
WORKING = "\n\nOk, working.......\n\n"
NOT_FOUND = "File not found exception (EFileNotFound) occured\n"
IO_ERROR = "Input/Output error exception (EInOutError) occured\n"
RUNTIME_ERROR_216 = "Runlib Runtime error 216\n"


def report(message, detail):
    """The two reports of line mode: the message line, the detail line, the run-time line."""
    return message + detail + "\n" + RUNTIME_ERROR_216


def transcript(out_name, pattern, loaded=None, finished=True):
    """The rows that line mode writes for a run with these answers."""
    rows = BANNER + OUTPUT_PROMPT + out_name + "\n" + INPUT_PROMPT + pattern + "\n" + WORKING
    for name in loaded or []:
        rows += "Loading: " + name + "\n"
    if finished:
        rows += "\nWriting: " + out_name + "\n"
    return rows


BLOCK = 32768


def crossing_pieces(output):
    """The pieces (a line's text, a line end) that reach or cross a multiple of 32,768 bytes,
    as (start, end): the block rules write the file at each of them."""
    pieces = []
    position = 0
    for text in output.split(b"\r\n")[:-1]:
        for length in (len(text), 2):
            start, position = position, position + length
            if length and position >= (start // BLOCK + 1) * BLOCK:
                pieces.append((start, position))
    return pieces


def commit_points(output):
    """Where the block rules have the file end after each of their writes: the end of every
    piece that reaches or crosses a multiple of 32,768 bytes."""
    return [end for _, end in crossing_pieces(output)]


def rules_writes(output):
    """The block rules' writes of the output, in order, as (start, end, commit): at each
    crossing piece the bytes collected in its block, then the piece (commit: its end), and at
    the close the last block's bytes (commit: None)."""
    writes = []
    for start, end in crossing_pieces(output):
        if start % BLOCK:
            writes.append((start // BLOCK * BLOCK, start, end))
        writes.append((start, end, end))
    last = writes[-1][1] if writes else 0
    if len(output) > last:
        writes.append((last // BLOCK * BLOCK, len(output), None))
    return writes


def run_quirnel(answers, cwd, args=(), timeout=60):
    """Runs quirnel in line mode with the answers (bytes) on standard input."""
    done = subprocess.run(
        [BINARY, *args], input=answers, cwd=cwd, capture_output=True, timeout=timeout
    )
    return done.returncode, done.stdout, done.stderr


class ScratchTestCase(unittest.TestCase):
    """Each test runs in a fresh temporary directory."""

    def setUp(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="quirnel-e2e-")
        self.dir = self._scratch.name

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        self._scratch.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assert_no_space_reserved_behind_end(self, name):
        """The file holds no more disk space than its data needs, but for a few blocks of the
        file system's own bookkeeping (an extent index, say). Space reserved ahead of the
        output's writes and left behind would be hundreds of KiB."""
        status = os.stat(self.path(name))
        beyond = status.st_blocks * 512 - -(-status.st_size // 4096) * 4096
        self.assertLess(beyond, 64 * 1024, f"{name}: {beyond} bytes of space behind its data")

    def merge(self, out_name, pattern, **kwargs):
        answers = out_name.encode() + b"\n" + pattern.encode() + b"\n"
        return run_quirnel(answers, self.dir, **kwargs)


def main():
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
