"""The real binary in a live terminal that is resized while it runs: tmux, or GNU screen in a
pseudo-terminal that pyte shows, which both reflow their rows as most terminals do (a narrowing
rewraps a long row into more, a widening joins them again), or pyte itself, or util-linux script
in pyte, which cut them as xterm does (script passes its rows and each resize on as they come).
Each runs the program as its own command (no job control) or, but for bare pyte, a shell that
runs it. All offer send, send_key, resize, screen (the rows as shown), joined_screen (the rows
with each wrapped run of rows joined, where the terminal knows them, else None), width, height,
cursor, pid, wait_for, status and close."""

import itertools
import os
import shlex
import shutil
import signal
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


def _status_written(path, timeout):
    """The program's status, once the command that ran it has written it to the file."""
    def written():
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read().strip()
    wait_until(written, timeout, "the end of the program")
    return int(written())


def _children(process):
    return [int(child) for child in
            subprocess.run(["pgrep", "-P", str(process)], capture_output=True, text=True).stdout.split()]


def _descendants(process):
    found = []
    for child in _children(process):
        found += [child, *_descendants(child)]
    return found


def _youngest_descendant(process):
    """The youngest process at the end of the line of the process's children."""
    while True:
        children = subprocess.run(["pgrep", "-n", "-P", str(process)], capture_output=True, text=True).stdout.split()
        if not children:
            return int(process)
        process = children[-1]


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
        return _youngest_descendant(self._tmux("display-message", "-p", "-t", "0", "#{pane_pid}").decode().strip())

    def joined_screen(self):
        """With the rows that the reflow pushed into the window's history above the screen."""
        rows = self._tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "0").decode().split("\n")
        return [row.rstrip() for row in rows]

    def wait_for(self, text, timeout=20):
        wait_until(lambda: text in "\n".join(self.screen()), timeout, repr(text))

    def status(self, timeout=60):
        return _status_written(self.status_file, timeout)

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


def _default_signal_actions():
    """As a terminal starts its command: with no signal ignored, whatever this process ignores
    (a test started in the background of a shell without job control ignores SIGINT and SIGQUIT,
    and a program keeps the signals ignored that it started with)."""
    for number in signal.valid_signals():
        if number not in (signal.SIGKILL, signal.SIGSTOP) and signal.getsignal(number) is signal.SIG_IGN:
            signal.signal(number, signal.SIG_DFL)


class _PyteHost:
    """A command in a pseudo-terminal whose screen pyte keeps, live: what pyte shows is what the
    command's user sees, and its resize is the pseudo-terminal's."""

    KEYS = {"Enter": "\r", "BSpace": "\x7f", "C-z": "\x1a", "C-c": "\x03"}

    def __init__(self, argv, cwd, width, height, env, quiet):
        """quiet: the pause in the output, in seconds, that ends what one look at the screen
        takes in (short where the looks are repeated until the screen settles)."""
        self.quiet = quiet
        settings = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8", **env)
        self.child = pexpect.spawn(argv[0], argv[1:], cwd=cwd, env=settings, dimensions=(height, width), timeout=20,
                                   preexec_fn=_default_signal_actions)
        self.pyte = _AnsweringScreen(width, height, self.child)
        self.stream = pyte.ByteStream(self.pyte)

    def pump(self):
        """Feeds what the command wrote so far to the screen."""
        while not self.child.closed:
            try:
                data = self.child.read_nonblocking(65536, timeout=self.quiet)
            except (pexpect.TIMEOUT, pexpect.EOF):
                return
            self.stream.feed(data)

    def send(self, keys):
        self.pump()
        self.child.send(keys.encode() if isinstance(keys, str) else keys)

    def send_key(self, name):
        """A key by its tmux name: Enter, BSpace, C-z, C-c."""
        self.send(self.KEYS[name])

    def resize(self, width, height=40, settle=True):
        self.pump()
        dropped = max(0, self.pyte.lines - height)
        self.pyte.resize(height, width)
        # pyte drops the rows above for a lower screen but leaves the cursor at its row number,
        # even below the new last row, where what is written next never shows: the cursor goes
        # up with its row, as in a terminal (a shell's redraw after a resize was lost to it).
        self.pyte.cursor.y = max(0, self.pyte.cursor.y - dropped)
        self.child.setwinsize(height, width)
        deadline = time.monotonic() + (0.5 if settle else 0)
        while time.monotonic() < deadline:
            self.pump()

    def screen(self):
        self.pump()
        return [row.rstrip() for row in self.pyte.display]

    joined_screen = None  # pyte keeps no runs of wrapped rows

    def width(self):
        return self.pyte.columns

    def height(self):
        return self.pyte.lines

    def cursor(self):
        self.pump()
        return self.pyte.cursor.x, self.pyte.cursor.y

    def wait_for(self, text, timeout=20):
        wait_until(lambda: text in "\n".join(self.screen()), timeout, repr(text))


class PyteTerminal(_PyteHost):
    """The program as the pseudo-terminal's own command (no job control)."""

    def __init__(self, cwd, width, height=40, env=None, prefix=(), quiet=0.05):
        """prefix: a command that runs the program (taskset, nice...)."""
        super().__init__([*prefix, quirnel_run.BINARY], cwd, width, height, env or {}, quiet)

    def pid(self):
        return self.child.pid

    def status(self, timeout=60):
        self.child.expect(pexpect.EOF, timeout=timeout)
        self.stream.feed(self.child.before)
        self.child.close()
        return self.child.exitstatus

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


class _TerminalInPyte(_PyteHost):
    """A terminal program (GNU screen, script) in pyte's pseudo-terminal, running a command (the
    program, or a shell) in its own: pyte shows what that terminal shows its user, and a resize of
    pyte's is passed on by it. The command's status is written to a file, and the terminal stays
    open after it, as a tmux pane does."""

    def __init__(self, cwd, width, height, command, env, quiet):
        self.status_file = tempfile.mktemp(prefix="quirnel-status-")
        program = command or shlex.quote(quirnel_run.BINARY)
        exports = " ".join(f"{name}={shlex.quote(value)}" for name, value in env.items())
        # The shell outlives a Ctrl-C that ends the program, to write its status (the program
        # starts with the signal's default action all the same).
        script = f"trap : INT; env {exports} {program}; echo $? > {shlex.quote(self.status_file)}; sleep 600"
        super().__init__(self.wrap(script), cwd, width, height, self.outer_env(), quiet)

    def pid(self):
        """The program's process (its own command, or the program that its shell runs)."""
        return _youngest_descendant(self.child.pid)

    def status(self, timeout=60):
        return _status_written(self.status_file, timeout)

    def close(self):
        """Ends the terminal and what runs in it: script waits for its command's end, whatever
        its own terminal does."""
        left = _descendants(self.child.pid)
        if self.child.isalive():
            self.child.terminate(force=True)
        for process in left:
            try:
                os.kill(process, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if os.path.exists(self.status_file):
            os.remove(self.status_file)


# GNU screen's settings: no startup message, an escape key that the tests never send, no status
# line, no flow control, the outer terminal's normal screen (never its alternate one), and the
# session ended, not detached, when its terminal goes.
_SCREEN_RC = """startup_message off
escape ^Tt
hardstatus ignore
vbell off
defflow off
autodetach off
termcapinfo xterm* ti@:te@
"""


class ScreenTerminal(_TerminalInPyte):
    """GNU screen running a command (the program, or a shell) in its window."""

    def __init__(self, cwd, width, height=40, command=None, env=None, quiet=0.05):
        self.directory = tempfile.mkdtemp(prefix="quirnel-screen-")  # its sockets: no other session's
        self.session = f"quirnel-test-{os.getpid()}-{next(_sockets)}"
        with open(os.path.join(self.directory, "screenrc"), "w") as f:
            f.write(_SCREEN_RC)
        super().__init__(cwd, width, height, command, {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", **(env or {})}, quiet)

    def outer_env(self):
        return {"SCREENDIR": os.path.join(self.directory, "sockets")}

    def wrap(self, script):
        return ["screen", "-c", os.path.join(self.directory, "screenrc"), "-S", self.session, "sh", "-c", script]

    def close(self):
        subprocess.run(["screen", "-S", self.session, "-X", "quit"], env=dict(os.environ, **self.outer_env()),
                       capture_output=True)
        super().close()
        shutil.rmtree(self.directory, ignore_errors=True)


class ScriptTerminal(_TerminalInPyte):
    """util-linux script running a command (the program, or a shell) in its own pseudo-terminal."""

    def __init__(self, cwd, width, height=40, command=None, env=None, quiet=0.05):
        super().__init__(cwd, width, height, command,
                         {"TERM": "xterm", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", **(env or {})}, quiet)

    def outer_env(self):
        return {"SHELL": "/bin/sh"}

    def wrap(self, script):
        return ["script", "-q", "-c", script, "/dev/null"]
