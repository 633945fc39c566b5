"""Seeded random trials of what a live terminal does to the program's screen, in tmux and GNU
screen (which reflow their rows), in pyte and in util-linux script (which cut them); the program
under a shell with job control, or as the terminal's own command without it. After every step
the visible screen must be the program's model of it: the banner, the prompts and their answers
once and whole, the box once, the Loading rows once and no progress left after the copy, nothing
below, the cursor where the next key goes; and after the run the shell's prompt clean, the keys
typed during a copy reaching it.

The steps: answers typed and Backspaced, resizes to widths of 1 to 200 columns and heights of 5
to 60 rows, bursts of resizes, keys and Backspaces sent with a resize, kill -STOP / -CONT (a
resize while stopped), Ctrl-Z (and fg under job control), Ctrl-Z, bg and fg, at the prompts,
with a box shown and in the middle of a slowed copy, also under a wrapper that stops at once
(sh -c, bash -c, a script file); the run ended by Ctrl-C or SIGTERM right after a resize, at a
prompt and within a millisecond of one while the copy's progress shows, also with the program
starved of CPU.

Each trial has its own seed, printed when it fails; QUIRNEL_RANDOM_SEED=N replays that trial,
and QUIRNEL_RANDOM_TRIALS=N runs N trials of each kind (one by default, as in CI)."""

import collections
import contextlib
import os
import random
import re
import shlex
import signal
import subprocess
import time

import quirnel_run
import screen_model
from live_terminal import PyteTerminal, ScreenTerminal, ScriptTerminal, TmuxTerminal, wait_until
from quirnel_run import ScratchTestCase

TRIALS = int(os.environ.get("QUIRNEL_RANDOM_TRIALS", "1"))
FIXED_SEED = os.environ.get("QUIRNEL_RANDOM_SEED")
SANITIZED = os.environ.get("QUIRNEL_SANITIZED") == "1"

PROMPTS = [quirnel_run.OUTPUT_PROMPT, quirnel_run.INPUT_PROMPT]
BANNER_ROWS = quirnel_run.BANNER.split("\n")[:-1]
WORKING = "Ok, working......."
# How long a screen may take to show what it must: generous, for a loaded machine and a
# program that is starved of CPU on purpose.
SETTLE = 60 if SANITIZED else 30
NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789_-"
# A slowed copy takes some seconds: each read of 32 blocks first waits so many microseconds.
SLOW = {"QUIRNEL_INJECT_SLOW_READ": "128000", "ASAN_OPTIONS": "verify_asan_link_order=0"}
# The terminals: for each kind its terminal, whether the program runs under a shell with job
# control in it (without it, as the terminal's own command, a stop is discarded), the end of its
# tests' names and its name in a failure's report.
# A wrapper (sh -c, bash -c, a script file, as make or a script runs the program) stops at once
# on Ctrl-Z, and the shell takes the terminal back before the program has given it back.
Kind = collections.namedtuple("Kind", "terminal job_control test_name label wrapper", defaults=[None])
KINDS = {
    "tmux": Kind(TmuxTerminal, True, "tmux_under_a_shell", "tmux"),
    "tmux pane": Kind(TmuxTerminal, False, "a_tmux_pane_without_job_control", "a tmux pane"),
    "pyte": Kind(PyteTerminal, False, "pyte", "pyte"),
    "screen": Kind(ScreenTerminal, True, "screen_under_a_shell", "screen"),
    "screen window": Kind(ScreenTerminal, False, "a_screen_window_without_job_control", "a screen window"),
    "script": Kind(ScriptTerminal, True, "script_under_a_shell", "script"),
    "script command": Kind(ScriptTerminal, False, "script_without_job_control", "script's command"),
    "tmux sh -c": Kind(TmuxTerminal, True, "tmux_under_sh_c", "tmux under sh -c", "sh"),
    "tmux bash -c": Kind(TmuxTerminal, True, "tmux_under_bash_c", "tmux under bash -c", "bash"),
    "screen script file": Kind(ScreenTerminal, True, "screen_under_a_script_file", "screen under a script file", "file"),
}
# The wrappers: each runs the program and then goes on (exit $?), so that it does not run the
# program in its own place.
WRAPPER_FILE = ".wrapper.sh"


def seeds():
    """The trials' seeds: the one asked for, or fresh ones."""
    if FIXED_SEED is not None:
        return [int(FIXED_SEED)]
    return [random.SystemRandom().randrange(1 << 32) for _ in range(TRIALS)]


def shows(terminal, text):
    """Whether the screen shows the text, also across the rows that it wraps into."""
    return text.replace(" ", "") in "".join(terminal.screen()).replace(" ", "")


def shows_or_ends_with(terminal, text):
    """Whether the screen shows the text, or, lower than the rows that it wraps into, their end
    from its top row on: at four columns and five rows only a long name's end fits."""
    screen = terminal.screen()
    shown = "".join(screen).replace(" ", "")
    wanted = text.replace(" ", "")
    return wanted in shown or (bool(screen[0].strip()) and len(shown) > 1 and wanted.endswith(shown))


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def ended(pid):
    try:
        return process_state(pid) == "Z"
    except FileNotFoundError:
        return True


def settled(check, what):
    """Waits until check() gives None (it gives what is wrong so far); fails with that."""
    last = [None]

    def holds():
        last[0] = check()
        return last[0] is None

    try:
        wait_until(holds, SETTLE, what)
    except AssertionError:
        raise AssertionError(f"{what}: {last[0]}") from None


class Starvation:
    """Busy loops on the one core that the program runs on at the lowest priority: while they
    run, the program gets a few per cent of the CPU and its turns come late."""

    CORE = str(max(os.sched_getaffinity(0)))
    PREFIX = ["taskset", "-c", CORE, "nice", "-n", "19"]

    def __init__(self):
        self.loops = []

    def start(self):
        for _ in range(2):
            self.loops.append(subprocess.Popen(["taskset", "-c", self.CORE, "/usr/bin/python3", "-c", "while True: pass"]))

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()
        self.loops = []


@contextlib.contextmanager
def starved_if(starved):
    """While the block runs, the program's core is starved where the trial is to be."""
    starvation = Starvation()
    if starved:
        starvation.start()
    try:
        yield
    finally:
        starvation.stop()


class Trial:
    """One run of the program in a terminal, with the model of what its screen shows."""

    def __init__(self, test, rng, kind, env=None, starved=False):
        self.test, self.rng, self.kind = test, rng, kind
        self.rows = list(BANNER_ROWS) + [""]  # the rows since the clear; the last is the current row
        self.progress_row = None
        width, height = self.size()
        prefix = Starvation.PREFIX if starved else []
        self.wrapper = KINDS[kind].wrapper
        command = " ".join(shlex.quote(part) for part in [*self.wrapped(), *prefix, quirnel_run.BINARY])
        terminal, self.job_control = KINDS[kind].terminal, KINDS[kind].job_control
        # The checks look at the screen again until it settles: a look need not wait long.
        options = {} if terminal is TmuxTerminal else {"quiet": 0.005}
        if terminal is PyteTerminal:
            self.terminal = PyteTerminal(test.dir, width, height, env=env, prefix=prefix, **options)
        elif not self.job_control:
            self.terminal = terminal(test.dir, width, height, command=command, env=env, **options)
        else:
            self.terminal = terminal(test.dir, width, height, command="bash --norc --noprofile -i",
                                     env=dict(env or {}, PS1="$ "), **options)
            settled(lambda: None if "$" in "".join(self.terminal.screen()) else "no shell prompt", "the shell")
            self.terminal.send(command)
            self.terminal.send_key("Enter")

    def wrapped(self):
        """The words that run the program's command under the kind's wrapper."""
        if self.wrapper == "file":
            path = self.test.write(WRAPPER_FILE, b'#!/bin/sh\n"$@"\nexit $?\n')
            os.chmod(path, 0o755)
            return [path]
        if self.wrapper is not None:
            return [self.wrapper, "-c", '"$@"; exit $?', self.wrapper]
        return []

    def size(self):
        """A width of 15 to 200 columns, or now and then a narrow one of 1 to 15; 5 to 60 rows."""
        width = self.rng.randint(1, 15) if self.rng.random() < 0.25 else self.rng.randint(15, 200)
        return width, self.rng.randint(5, 60)

    def check(self, what, box=None):
        if box is not None:
            settled(lambda: screen_model.box_problem(self.terminal, self.rows[:-1], box), what)
        else:
            settled(lambda: screen_model.screen_problem(self.terminal, self.rows, self.progress_row), what)

    def wait_for_prompt(self, prompt):
        self.rows[-1] = prompt
        self.check("the prompt")

    # The steps, each followed by the check of the screen against the model.

    def resize(self, box=None):
        width, height = self.size()
        self.terminal.resize(width, height)
        self.check(f"a resize to {width}x{height}", box)

    def burst(self, box=None):
        sizes = [self.size() for _ in range(self.rng.randint(2, 5))]
        for width, height in sizes:
            self.terminal.resize(width, height, settle=False)
            time.sleep(self.rng.random() * 0.02)
        self.check(f"a burst of resizes to {sizes}", box)

    def stop_and_continue(self, box=None):
        """kill -STOP, then kill -CONT; under job control the shell takes the terminal at the
        stop, and fg continues the program."""
        pid = self.terminal.pid()
        os.kill(pid, signal.SIGSTOP)
        settled(lambda: None if process_state(pid) == "T" else "not stopped", "the stop")
        time.sleep(0.1)
        resized = self.rng.random() < 0.5
        if resized:
            self.terminal.resize(*self.size(), settle=False)
            time.sleep(0.2)
        if self.job_control and self.wrapper is None:
            self.terminal.send("fg")
            self.terminal.send_key("Enter")
        else:  # the shell sees its wrapper run on: the program is continued as it was stopped
            os.kill(pid, signal.SIGCONT)
        self.check(f"a stop and a continue (resized while stopped: {resized})", box)

    def background_and_foreground(self, box=None):
        """Ctrl-Z, bg and then fg under job control: in the background the program waits and
        draws nothing; in the foreground again it paints its screen. Without job control, as
        Ctrl-Z."""
        if not self.job_control:
            self.suspend(box)
            return
        pid = self.terminal.pid()
        self.terminal.send_key("C-z")
        settled(lambda: None if process_state(pid) == "T" else "not stopped", "the stop")
        time.sleep(0.1)
        self.terminal.send("bg")
        self.terminal.send_key("Enter")
        settled(lambda: None if process_state(pid) != "T" else "stopped", "the continue in the background")
        time.sleep(self.rng.random() * 0.3)
        if self.rng.random() < 0.5:
            self.terminal.resize(*self.size(), settle=False)
            time.sleep(0.1)
        self.terminal.send("fg")
        self.terminal.send_key("Enter")
        self.check("Ctrl-Z, bg and fg", box)

    def suspend(self, box=None):
        """Ctrl-Z: under job control the shell takes over, and fg gives the screen back to the
        program; without it the stop is discarded and nothing changes."""
        pid = self.terminal.pid()
        self.terminal.send_key("C-z")
        if self.job_control:
            settled(lambda: None if process_state(pid) == "T" else "not stopped", "the stop")
            time.sleep(0.1)
            self.terminal.send("fg")
            self.terminal.send_key("Enter")
        else:
            time.sleep(0.3)
        self.check(f"Ctrl-Z (job control: {self.job_control})", box)

    def type(self, text):
        for at in range(0, len(text), 40):
            self.terminal.send(text[at:at + 40])
        self.rows[-1] += text
        self.check(f"{text!r} typed")

    def backspace(self, count):
        for _ in range(count):
            self.terminal.send_key("BSpace")
        self.rows[-1] = self.rows[-1][:len(self.rows[-1]) - count]
        self.check(f"{count} Backspaces")

    def keys_with_a_resize(self, answer_room):
        width, height = self.size()
        self.terminal.resize(width, height, settle=False)
        if self.rng.random() < 0.5 and answer_room > 0:
            text = self.test.random_name(self.rng, self.rng.randint(1, min(answer_room, 5)))
            self.terminal.send(text)
            self.rows[-1] += text
        else:
            self.terminal.send_key("BSpace")
            self.rows[-1] = self.rows[-1][:-1]
        self.check(f"keys with a resize to {width}x{height}")

    def end_row(self):
        self.rows.append("")


class RandomTrials(ScratchTestCase):
    def run_trials(self, what, trial):
        for seed in seeds():
            with self.subTest(trial=what, seed=seed):
                try:
                    trial(random.Random(seed))
                except Exception as failure:
                    raise AssertionError(f"{what} failed with seed {seed} (QUIRNEL_RANDOM_SEED={seed} replays it): "
                                         f"{failure}") from failure

    def random_name(self, rng, length):
        return "".join(rng.choice(NAME_CHARACTERS) for _ in range(length))

    def assert_shell_clean(self, trial, status, typed="", ending=()):
        """After the program: without a shell its status and the screen as it left it, the
        model's; under a shell the screen is the model's, the rows that the shell writes at the
        program's end below it (ending), then its prompt with what was typed during the run; a
        command typed there runs as typed."""
        terminal = trial.terminal
        if not trial.job_control:
            self.assertEqual(terminal.status(), status)
            trial.progress_row = None
            trial.check("the screen after the run")
            return
        command = f"$ {typed} echo STATUS=$?" if typed else "$ echo STATUS=$?"
        output = [f"{typed[5:]} echo STATUS={status}" if typed else f"STATUS={status}"]
        if len("$ " + typed) % terminal.width() == 0:
            # The shell's prompt fills the row, and the shell starts the next one itself: out of
            # the model. The command runs at a width that holds it.
            terminal.resize(80, 24)
            terminal.send((" " if typed else "") + "echo STATUS=$?")
            terminal.send_key("Enter")

            def tail():
                rows = [row for row in terminal.screen() if row]
                return None if rows[-3:] == [command] + output + ["$"] else f"the shell's rows {rows[-4:]}"
            settled(tail, "the command typed at the shell's prompt")
            return
        rows = trial.rows[:-1] if trial.rows[-1] == "" else trial.rows
        trial.rows = rows + list(ending) + ["$ " + typed]
        trial.progress_row = None
        trial.check("the shell's prompt after the run")
        terminal.send((" " if typed else "") + "echo STATUS=$?")
        terminal.send_key("Enter")
        trial.rows = trial.rows[:-1] + [command] + output + ["$ "]
        trial.check("the command typed at the shell's prompt")

    # The prompts.

    def prompt_steps(self, trial, prompt, answer, steps):
        """Types the answer, then takes random steps, checking the screen after each; gives the
        answer as the screen shows it."""
        trial.wait_for_prompt(prompt)
        trial.type(answer)
        for _ in range(steps):
            room = 255 - (len(trial.rows[-1]) - len(prompt))
            step = trial.rng.choice(["type", "backspace", "resize", "burst", "keys", "stop", "suspend", "bg"])
            if step == "type" and room > 0:
                trial.type(self.random_name(trial.rng, trial.rng.randint(1, min(room, 40))))
            elif step == "backspace":
                trial.backspace(min(len(trial.rows[-1]) - len(prompt), trial.rng.randint(1, 5)))
            elif step == "resize":
                trial.resize()
            elif step == "burst":
                trial.burst()
            elif step == "keys" and len(trial.rows[-1]) > len(prompt):
                trial.keys_with_a_resize(room)
            elif step == "stop":
                trial.stop_and_continue()
            elif step == "suspend":
                trial.suspend()
            elif step == "bg":
                trial.background_and_foreground()
        return trial.rows[-1][len(prompt):]

    def prompts_trial(self, kind):
        def trial(rng):
            self.write("a.txt", b"a\n")
            run = Trial(self, rng, kind)
            try:
                out_name = self.prompt_steps(run, PROMPTS[0], self.random_name(rng, rng.randint(1, 120)),
                                             rng.randint(2, 6))
                if not out_name:
                    run.type("o")
                    out_name = "o"
                run.terminal.send_key("Enter")
                run.end_row()
                pattern = self.prompt_steps(run, PROMPTS[1], "a.txt", rng.randint(0, 4))
                if pattern != "a.txt":
                    run.backspace(len(pattern))
                    run.type("a.txt")
                run.terminal.send_key("Enter")
                run.rows[-1:] = [PROMPTS[1] + "a.txt", "", "", WORKING, "", "Loading: a.txt", "", "Writing: " + out_name,
                                 ""]
                self.assert_shell_clean(run, 0)
                self.assertEqual(self.read(out_name), b"a\r\n \r\n")
            finally:
                run.terminal.close()
            for name in os.listdir(self.dir):
                if name != "a.txt":
                    os.remove(self.path(name))
        return trial

    # An end by a signal right after a resize, also starved of CPU.

    def ending_trial(self, kind):
        def trial(rng):
            starved = rng.random() < 0.5
            run = Trial(self, rng, kind, starved=starved)
            try:
                self.prompt_steps(run, PROMPTS[0], self.random_name(rng, rng.randint(1, 120)), rng.randint(0, 2))
                ending = rng.choice([signal.SIGINT, signal.SIGTERM])
                with starved_if(starved):
                    run.terminal.resize(*run.size(), settle=False)
                    time.sleep(rng.random() * 0.002)
                    if ending == signal.SIGINT:
                        run.terminal.send_key("C-c")
                    else:
                        os.kill(run.terminal.pid(), ending)
                if run.job_control:
                    self.assert_shell_clean_after_an_end(run, ending)
                else:
                    if run.kind == "pyte":
                        run.terminal.status()
                        self.assertEqual(run.terminal.child.signalstatus, ending)
                    else:
                        self.assertEqual(run.terminal.status(), 128 + ending)
                    # The program's row ended behind the answer after SIGTERM, as the shell's
                    # does after Ctrl-C.
                    if ending == signal.SIGTERM:
                        self.assertEqual(run.terminal.cursor()[0], 0)
            finally:
                run.terminal.close()
        return trial

    def assert_shell_clean_after_an_end(self, trial, ending):
        """The shell's rows start on a row of their own (after an interrupt the shell starts it,
        after SIGTERM the program ends its row first), and nothing reached the shell's input: a
        command typed at its prompt runs as typed. The screen may show the program's rows as
        the terminal left them (the program ended before it followed the resize), and the
        shell's line editor redraws its row for the resize as it sees fit: the command clears
        the screen first."""
        terminal = trial.terminal

        def rows():
            return [row for row in terminal.screen() if row]

        def cut_by_the_top(expected):
            # A screen lower than the rows that it is to show (one column, five rows) shows
            # their end from its top row: 'e', 'd', '$' (seed 2469289531).
            joined = "".join(rows())
            return bool(terminal.screen()[0]) and len(joined) > 1 and expected.endswith(joined)

        def report_starts_a_row():
            shown = rows()
            return any("Terminated".startswith(shown[at]) and "".join(shown[at:]).startswith("Terminated")
                       for at in range(len(shown))) or cut_by_the_top("Terminated$")

        if ending == signal.SIGTERM:
            settled(lambda: None if report_starts_a_row() else f"no row of its own: {rows()[-3:]}",
                    "the shell's report of SIGTERM")
        settled(lambda: None if rows()[-1] == "$" else f"the shell's rows {rows()[-3:]}", "the shell's prompt")
        terminal.send("s=$?; clear; echo STATUS=$s")
        terminal.send_key("Enter")
        expected = f"STATUS={128 + ending}$"  # its rows joined: a narrow screen wraps them
        settled(lambda: None if "".join(rows()) == expected or cut_by_the_top(expected) else f"the shell's rows {rows()}",
                "the command at the shell's prompt")

    # The box.

    def box_trial(self, kind):
        def trial(rng):
            out_name = self.random_name(rng, rng.randint(1, 60))
            pattern = rng.choice(["nothing*", self.random_name(rng, rng.randint(1, 120))])
            run = Trial(self, rng, kind)
            try:
                run.wait_for_prompt(PROMPTS[0])
                run.type(out_name)
                run.terminal.send_key("Enter")
                run.end_row()
                run.wait_for_prompt(PROMPTS[1])
                run.type(pattern)
                run.terminal.send_key("Enter")
                run.rows[-1:] = [PROMPTS[1] + pattern, "", "", WORKING, "", ""]
                for caption in ["Exception occured", "Runtime error"]:
                    run.check(f"the box {caption}", box=caption)
                    for _ in range(rng.randint(1, 4)):
                        step = rng.choice(["resize", "resize", "burst", "stop", "suspend", "bg"])
                        {"resize": run.resize, "burst": run.burst, "stop": run.stop_and_continue,
                         "suspend": run.suspend, "bg": run.background_and_foreground}[step](box=caption)
                    if run.terminal.width() < 12:  # the box is cut: its rows as built show at 80
                        run.terminal.resize(80, run.terminal.height())
                        run.check("the box widened again", box=caption)
                    # A dismissed box is fitted again at every paint; the last stays as the
                    # program's end left it.
                    box = self.box_rows(run.terminal)
                    run.terminal.send_key("Enter")
                    dismissed = screen_model.DismissedBox() if caption == "Exception occured" else None
                    run.rows[-1:] = [""] + ([dismissed] if dismissed else [screen_model.Cut(row) for row in box]) + [""]
                self.assert_shell_clean(run, 216)
            finally:
                run.terminal.close()
            for name in os.listdir(self.dir):
                os.remove(self.path(name))
        return trial

    def box_rows(self, terminal):
        shown = terminal.screen()
        top = max(index for index, row in enumerate(shown) if "\u250c" in row)
        bottom = next(index for index in range(top, len(shown)) if "\u2514" in shown[index])
        return shown[top:bottom + 1]

    # The copy.

    @contextlib.contextmanager
    def copy_run(self, rng, kind, longest_name, starved_share):
        """A run of the program in a terminal of the kind, slowed, to copy the big input under a
        random name: the run, the name, and whether it is to be starved; afterwards the terminal
        is closed and the files are taken away."""
        name = self.random_name(rng, rng.randint(1, longest_name))
        os.link(self.big, self.path(name))
        starved = rng.random() < starved_share
        env = dict(SLOW, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"])
        run = Trial(self, rng, kind, env=env, starved=starved)
        try:
            yield run, name, starved
        finally:
            run.terminal.close()
        os.remove(self.path(name))
        if os.path.exists(self.path("out")):
            os.remove(self.path("out"))

    def answer_up_to_the_loading_row(self, run, name):
        for prompt, answer in zip(PROMPTS, ["out", name]):
            run.wait_for_prompt(prompt)
            run.type(answer)
            run.terminal.send_key("Enter")
            run.end_row()
        run.rows[-1:] = ["", "", WORKING, "", "Loading: " + name, ""]
        run.progress_row = len(run.rows) - 2
        run.check("the Loading row")

    def copy_trial(self, kind):
        self.prepare_big_input()

        def trial(rng):
            with self.copy_run(rng, kind, 200, 0.3) as (run, name, starved):
                # Under ThreadSanitizer the keys typed ahead came out twice in GNU screen, echoed
                # once more before the shell's prompt (2 of 7 copies; seeds 1111216714 and
                # 3178990630, which pass in a plain build): there they are left out.
                typed = "echo TYPED" if KINDS[kind].job_control and not SANITIZED and rng.random() < 0.5 else ""
                self.answer_up_to_the_loading_row(run, name)
                program = run.terminal.pid()

                def copy_ended():
                    # The shell's rows that follow the end may push "Writing: out" off a small screen.
                    return shows(run.terminal, "Writing: out") or ended(program)

                if rng.random() < 0.7:  # most steps come once the progress shows
                    wait_until(lambda: any("%" in row for row in run.terminal.screen()) or
                               copy_ended(), SETTLE, "the progress")
                with starved_if(starved):
                    if typed:
                        run.terminal.send(typed)
                    for _ in range(rng.randint(1, 4)):
                        if copy_ended():
                            break
                        # The keys typed ahead are the shell's once the job stops: not both.
                        step = rng.choice(["resize", "resize", "burst"] + ([] if typed else ["stop", "suspend", "bg"]))
                        try:
                            {"resize": run.resize, "burst": run.burst, "stop": run.stop_and_continue,
                             "suspend": run.suspend, "bg": run.background_and_foreground}[step]()
                        except AssertionError:
                            # A copy that ended during the step left the model of its middle
                            # behind: the screen after its end is checked below.
                            if not copy_ended():
                                raise
                            break
                        shown = [row for row in run.terminal.screen() if "TYPED" in row]
                        # Once the program has ended they are the shell's to show.
                        self.assertFalse(shown and not copy_ended(), f"typed keys shown: {shown}")
                settled(lambda: None if copy_ended() else "still copying", "the copy's end")
                run.rows[-1:] = ["", "Writing: out", ""]
                run.progress_row = None
                settled(lambda: [row for row in run.terminal.screen() if re.search(r"[0-9]%|MiB", row)] or None,
                        "progress left after the copy")
                self.assert_shell_clean(run, 0, typed)
                self.assertEqual(self.read("out"), self.reference)
        return trial

    # An end by a signal within a millisecond of a resize while the copy's progress shows, also
    # starved of CPU: the progress (or two of them) stayed on the screen, its erase made for rows
    # that the terminal had moved.

    def copy_ending_trial(self, kind):
        self.prepare_big_input()

        def trial(rng):
            with self.copy_run(rng, kind, 60, 0.5) as (run, name, starved):
                self.answer_up_to_the_loading_row(run, name)
                program = run.terminal.pid()
                # Where the Loading row leaves no room for it, no progress shows: the end comes
                # as one would have.
                shown_by = time.monotonic() + 1.5
                wait_until(lambda: any("%" in row for row in run.terminal.screen()) or time.monotonic() > shown_by,
                           SETTLE, "the progress")
                ending = rng.choice([signal.SIGINT, signal.SIGTERM])
                with starved_if(starved):
                    run.terminal.resize(*run.size(), settle=False)
                    time.sleep(rng.random() * 0.001)
                    os.kill(program, ending)
                    wait_until(lambda: ended(program), SETTLE, "the end by the signal")
                settled(lambda: [row for row in run.terminal.screen() if re.search(r"[0-9]%|MiB", row)] or None,
                        "progress left after the end")
                if run.job_control:
                    self.assert_shell_clean_after_an_end(run, ending)
                else:  # the terminal's command may write its own rows ("Terminated") below
                    if run.kind == "pyte":
                        run.terminal.status()
                        self.assertEqual(run.terminal.child.signalstatus, ending)
                    else:
                        self.assertEqual(run.terminal.status(), 128 + ending)
                    # Seed 2593904656: at 4 x 5 the Loading row's start was above the screen.
                    self.assertTrue(shows_or_ends_with(run.terminal, "Loading: " + name), run.terminal.screen())
        return trial

    def prepare_big_input(self):
        self.big = self.write(".big", b"".join(b"%07d %s\n" % (i, b"b" * (i % 90)) for i in range(600000)))
        os.link(self.big, self.path("big.txt"))
        status, _, err = quirnel_run.run_quirnel(b"ref\nbig.txt\n", self.dir)
        self.assertEqual(status, 0, err)
        self.reference = self.read("ref")
        os.remove(self.path("ref"))
        os.remove(self.path("big.txt"))


# The trials that run, each in the kinds of terminal listed: a test each, named by the trial and
# the kind (test_random_steps_at_the_prompts_in_pyte...).
TRIAL_TESTS = [  # the tests' names, the trial's name in a report, the trial, the kinds
    ("steps_at_the_prompts", "prompts", RandomTrials.prompts_trial, list(KINDS)),
    ("ends_by_a_signal_after_a_resize", "ends", RandomTrials.ending_trial,
     ["tmux", "pyte", "screen", "screen window", "script", "script command"]),
    ("steps_with_the_box_shown", "boxes", RandomTrials.box_trial,
     ["tmux", "pyte", "screen", "script", "tmux sh -c", "screen script file"]),
    ("steps_in_the_middle_of_a_copy", "copies", RandomTrials.copy_trial,
     ["tmux", "pyte", "screen", "script", "tmux sh -c", "tmux bash -c", "screen script file"]),
    ("ends_by_a_signal_after_a_resize_in_a_copy", "ends in a copy", RandomTrials.copy_ending_trial,
     ["tmux", "pyte", "screen", "script", "script command"]),
]


def add_trial_tests():
    for name, what, make_trial, kinds in TRIAL_TESTS:
        for kind in kinds:
            def test(self, what=f"{what} in {KINDS[kind].label}", make_trial=make_trial, kind=kind):
                self.run_trials(what, make_trial(self, kind))
            setattr(RandomTrials, f"test_random_{name}_in_{KINDS[kind].test_name}", test)


add_trial_tests()


if __name__ == "__main__":
    quirnel_run.main()
