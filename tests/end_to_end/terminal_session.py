"""The real binary in a real pseudo-terminal, with its screen rendered by pyte."""

import io
import os
import termios
import time

import pexpect
import pyte

import quirnel_run

OUTPUT_PROMPT = quirnel_run.OUTPUT_PROMPT.encode()
INPUT_PROMPT = quirnel_run.INPUT_PROMPT.encode()


class TerminalSession:
    """One run of quirnel in terminal mode; program, where given, is a program to run in its
    place, args the arguments given to it."""

    def __init__(self, cwd, width=80, height=40, charset="C.UTF-8", args=(), program=None, term="xterm",
                 preexec_fn=None, env=None):
        self.width = width
        self.height = height
        self.output = io.BytesIO()
        env = dict(os.environ, TERM=term, LANG=charset, LC_ALL=charset, **(env or {}))
        self.child = pexpect.spawn(
            program or quirnel_run.BINARY, list(args), cwd=cwd, env=env, dimensions=(height, width), timeout=20,
            preexec_fn=preexec_fn
        )
        self.child.logfile_read = self.output
        self.status = None
        self.signal = None
        self.settings_at_end = None
        self.resizes = []  # (bytes of output before the resize, new width)

    def expect(self, text):
        self.child.expect_exact(text)

    def send(self, keys):
        self.child.send(keys)

    def answer(self, prompt, keys):
        self.expect(prompt)
        self.send(keys)

    def resize(self, width):
        """Gives the terminal a new width, as a user dragging its window does (SIGWINCH)."""
        self.settle()
        self.resizes.append((len(self.output.getvalue()), width))
        self.child.setwinsize(self.height, width)
        # This terminal answers no cursor position request: the program redraws once it has
        # waited for the answer a short while.
        self.child.expect(pexpect.TIMEOUT, timeout=2.5)

    def settle(self):
        """Takes in whatever the program writes within a short while."""
        self.child.expect(pexpect.TIMEOUT, timeout=0.3)

    def wait_until_sleeping(self):
        """True once the program blocks (state S) waiting at a prompt."""
        for _ in range(100):
            with open(f"/proc/{self.child.pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state == "S":
                return True
            time.sleep(0.02)
        return False

    def finish(self):
        """Waits for the end; records the status and the terminal's settings as left."""
        self.child.expect(pexpect.EOF)
        self.settings_at_end = termios.tcgetattr(self.child.child_fd)
        self.child.close()
        self.status = self.child.exitstatus
        self.signal = self.child.signalstatus
        return self

    def screen(self):
        """The rows of the screen, as a strict emulator shows them."""
        screen = pyte.Screen(self.width, self.height)
        stream = pyte.ByteStream(screen)
        output = self.output.getvalue()
        fed = 0
        for position, width in self.resizes:
            stream.feed(output[fed:position])
            screen.resize(self.height, width)
            fed = position
        stream.feed(output[fed:])
        return [row.rstrip() for row in screen.display]

    def cursor_visible(self):
        """Whether the cursor is shown as the program left it (DECTCEM)."""
        output = self.output.getvalue()
        return output.rfind(b"\x1b[?25l") <= output.rfind(b"\x1b[?25h")

    def terminal_restored(self):
        lflag = self.settings_at_end[3]
        iflag = self.settings_at_end[0]
        return bool(lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG and iflag & termios.ICRNL)
