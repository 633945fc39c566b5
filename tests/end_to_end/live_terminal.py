"""The real binary in a live terminal that is resized while it runs: tmux, which reflows its rows
as most terminals do, or pyte, which cuts them as xterm does. Both offer send, resize, screen
(the rows as shown), joined_screen (the rows with each wrapped run of rows joined, where the
terminal knows them), width, height, cursor and wait_for."""

import itertools
import os
import shlex
import subprocess
import tempfile
import time

import pexpect
import pyte

import quirnel_run

_sockets = itertools.count()


def wait_until(condition, timeout=20, what="the screen"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class TmuxTerminal:
    """A tmux window running a command (the program, or a shell)."""

    def __init__(self, cwd, width, height=40, command=None, env=None):
        self.socket = f"quirnel-test-{os.getpid()}-{next(_sockets)}"
        self.status_file = tempfile.mktemp(prefix="quirnel-status-")
        settings = {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", **(env or {})}
        exports = " ".join(f"{name}={shlex.quote(value)}" for name, value in settings.items())
        program = command or shlex.quote(quirnel_run.BINARY)
        script = f"env {exports} {program}; echo $? > {shlex.quote(self.status_file)}; sleep 600"
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd, script)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("set-option", "-g", "window-size", "manual")
        self.resize(width, height)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True).stdout

    def send(self, keys):
        self._tmux("send-keys", "-t", "0", "-l", "--", keys)

    def send_key(self, name):
        """A key by its tmux name: Enter, BSpace, C-z..."""
        self._tmux("send-keys", "-t", "0", name)

    def resize(self, width, height=40, settle=True):
        self._tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))
        if settle:
            time.sleep(0.3)

    def screen(self):
        rows = self._tmux("capture-pane", "-p", "-t", "0").decode().split("\n")
        return [row.rstrip() for row in rows]

    def width(self):
        return int(self._tmux("display-message", "-p", "-t", "0", "#{pane_width}").decode())

    def height(self):
        return int(self._tmux("display-message", "-p", "-t", "0", "#{pane_height}").decode())

    def cursor(self):
        x, y = self._tmux("display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}").decode().split()
        return int(x), int(y)

    def pid(self):
        """The program's process: the youngest at the end of the line of the pane's processes
        (its own command, or the program that its shell runs)."""
        process = self._tmux("display-message", "-p", "-t", "0", "#{pane_pid}").decode().strip()
        while True:
            children = subprocess.run(["pgrep", "-n", "-P", process], capture_output=True, text=True).stdout.split()
            if not children:
                return int(process)
            process = children[-1]

    def joined_screen(self):
        """With the rows that the reflow pushed into the window's history above the screen."""
        rows = self._tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "0").decode().split("\n")
        return [row.rstrip() for row in rows]

    def wait_for(self, text, timeout=20):
        wait_until(lambda: text in "\n".join(self.screen()), timeout, repr(text))

    def status(self, timeout=60):
        def written():
            if not os.path.exists(self.status_file):
                return ""
            with open(self.status_file) as f:
                return f.read().strip()
        wait_until(written, timeout, "the end of the program")
        return int(written())

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        if os.path.exists(self.status_file):
            os.remove(self.status_file)


class _AnsweringScreen(pyte.Screen):
    """A pyte screen whose answers to the program (were it to ask) go back to it, as a terminal's do."""

    def __init__(self, columns, lines, child):
        super().__init__(columns, lines)
        self.child = child

    def write_process_input(self, data):
        self.child.send(data.encode())


class PyteTerminal:
    """The program in a pseudo-terminal whose screen pyte keeps, live."""

    def __init__(self, cwd, width, height=40, env=None, prefix=()):
        """prefix: a command that runs the program (taskset, nice...)."""
        settings = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", **(env or {}))
        command = [*prefix, quirnel_run.BINARY]
        self.child = pexpect.spawn(command[0], command[1:], cwd=cwd, env=settings, dimensions=(height, width),
                                   timeout=20)
        self.pyte = _AnsweringScreen(width, height, self.child)
        self.stream = pyte.ByteStream(self.pyte)

    def pump(self):
        """Feeds what the program wrote so far to the screen."""
        while not self.child.closed:
            try:
                data = self.child.read_nonblocking(65536, timeout=0.05)
            except (pexpect.TIMEOUT, pexpect.EOF):
                return
            self.stream.feed(data)

    def send(self, keys):
        self.pump()
        self.child.send(keys.encode() if isinstance(keys, str) else keys)

    def send_key(self, name):
        self.send({"Enter": "\r", "BSpace": "\x7f"}[name])

    def resize(self, width, height=40, settle=True):
        self.pump()
        self.pyte.resize(height, width)
        self.child.setwinsize(height, width)
        deadline = time.monotonic() + (0.5 if settle else 0)
        while time.monotonic() < deadline:
            self.pump()

    def screen(self):
        self.pump()
        return [row.rstrip() for row in self.pyte.display]

    joined_screen = None  # a terminal that cuts its rows keeps no runs of wrapped rows

    def width(self):
        return self.pyte.columns

    def height(self):
        return self.pyte.lines

    def cursor(self):
        self.pump()
        return self.pyte.cursor.x, self.pyte.cursor.y

    def pid(self):
        return self.child.pid

    def wait_for(self, text, timeout=20):
        wait_until(lambda: text in "\n".join(self.screen()), timeout, repr(text))

    def status(self, timeout=60):
        self.child.expect(pexpect.EOF, timeout=timeout)
        self.stream.feed(self.child.before)
        self.child.close()
        return self.child.exitstatus

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
