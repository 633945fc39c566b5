"""Seeded random trials of what a live terminal does to the program's screen: answers of 0 to 255
bytes with one to four resizes between 15 and 200 columns at each prompt (in pyte none by a whole
factor, which no program can tell from a reflow before the terminal's kind is known), resizes
with the box shown, and resizes in the middle of a slowed copy, also with the program starved of
CPU so that its turns, and the terminal's answers to it, come late. In tmux (which reflows its
rows; the program runs under a real shell there) and in pyte (which cuts them).

Each trial has its own seed, printed when it fails; QUIRNEL_RANDOM_SEED=N replays that trial,
and QUIRNEL_RANDOM_TRIALS=N runs N trials of each kind (a few by default, as in CI)."""

import os
import random
import re
import shlex
import subprocess
import time

import quirnel_run
from live_terminal import PyteTerminal, TmuxTerminal, wait_until
from quirnel_run import ScratchTestCase

TRIALS = int(os.environ.get("QUIRNEL_RANDOM_TRIALS", "2"))
FIXED_SEED = os.environ.get("QUIRNEL_RANDOM_SEED")
SANITIZED = os.environ.get("QUIRNEL_SANITIZED") == "1"

PROMPTS = [quirnel_run.OUTPUT_PROMPT, quirnel_run.INPUT_PROMPT]
BANNER_ROWS = quirnel_run.BANNER.split("\n")[1:4]
WORKING = "Ok, working......."
SHELL_PROMPT = "$"
# How long a screen may take to show what it must: generous, for a loaded machine and a
# program that is starved of CPU on purpose.
SETTLE = 60 if SANITIZED else 30
PROGRESS = r"( [0-9]+\.[0-9] MiB of [0-9]+\.[0-9] MiB \([0-9]+%\)| [0-9]+\.[0-9] MiB \([0-9]+%\)| [0-9]+%)"
NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789_-"
# A slowed copy takes some seconds: each read of 32 blocks first waits so many microseconds.
SLOW = {"QUIRNEL_INJECT_SLOW_READ": "128000", "ASAN_OPTIONS": "verify_asan_link_order=0"}


def seeds():
    """The trials' seeds: the one asked for, or fresh ones."""
    if FIXED_SEED is not None:
        return [int(FIXED_SEED)]
    return [random.SystemRandom().randrange(1 << 32) for _ in range(TRIALS)]


def shows(terminal, text):
    """Whether the screen shows the text, also across the rows that it wraps into."""
    return text.replace(" ", "") in "".join(terminal.screen()).replace(" ", "")


def wrapped(text, width):
    return [text[at:at + width] for at in range(0, len(text), width)] or [""]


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


class Screen:
    """What a terminal of either kind shows, as the checks need it."""

    def __init__(self, terminal):
        self.terminal = terminal
        self.reflows = terminal.joined_screen is not None

    def transcript(self):
        """The rows from the banner on: joined runs of wrapped rows, with what went into the
        history, in tmux; the screen's rows in pyte."""
        rows = self.terminal.joined_screen() if self.reflows else self.terminal.screen()
        for index, row in enumerate(rows):
            if BANNER_ROWS[0][:15] in row:
                rows = rows[index:]
                break
        while rows and not rows[-1]:
            rows.pop()
        return rows


class RandomTrials(ScratchTestCase):
    def run_trials(self, what, trial):
        for seed in seeds():
            with self.subTest(trial=what, seed=seed):
                try:
                    trial(random.Random(seed))
                except Exception as failure:
                    raise AssertionError(f"{what} failed with seed {seed} (QUIRNEL_RANDOM_SEED={seed} replays it): "
                                         f"{failure}") from failure

    def start(self, rng, kind, width, env=None, starved=False):
        """The program in a terminal of the kind: in tmux under a shell that prints its status."""
        prefix = Starvation.PREFIX if starved else []
        if kind == "pyte":
            return PyteTerminal(self.dir, width, env=env, prefix=prefix)
        terminal = TmuxTerminal(self.dir, width, command="bash --norc --noprofile -i", env=dict(env or {}, PS1="$ "))
        terminal.wait_for(SHELL_PROMPT)
        command = " ".join(shlex.quote(part) for part in [*prefix, quirnel_run.BINARY])
        terminal.send(f"{command}; echo STATUS=$?")
        terminal.send_key("Enter")
        return terminal

    def assert_shell_clean(self, terminal, status, typed=""):
        """After the program: its status, then the shell's prompt with nothing on it but what
        was typed during the run; a command typed there runs as typed."""
        if isinstance(terminal, PyteTerminal):
            self.assertEqual(terminal.status(), status)
            return

        def joined():
            return [row for row in terminal.joined_screen() if row]

        def prompt_row():
            rows = joined()
            if f"STATUS={status}" not in rows:
                return f"no STATUS={status} in {rows[-6:]}"
            after = rows[rows.index(f"STATUS={status}") + 1:]
            return None if after == [f"$ {typed}".rstrip()] else f"the shell's rows after the run: {after}"

        settled(prompt_row, "the shell's prompt")
        terminal.send(" echo CLEAN" if typed else "echo CLEAN")
        terminal.send_key("Enter")
        command = f"$ {typed} echo CLEAN" if typed else "$ echo CLEAN"
        lines = [command, f"{typed[5:]} echo CLEAN" if typed else "CLEAN", "$"]

        def command_rows():
            # The screen's own rows: a command that fills its row exactly is marked as wrapping
            # into the row of its output, which joined rows would run together.
            width = terminal.width()
            expected = [piece.rstrip() for line in lines for piece in wrapped(line, width)]
            rows = [row for row in terminal.screen() if row]
            return None if rows[-len(expected):] == expected else rows[-len(expected) - 1:]

        settled(command_rows, "the command typed at the shell's prompt")

    # The prompts.

    def answer_row_check(self, screen, shown_before, prompt, answer):
        """None once the prompt and the answer show exactly once, right below what was shown
        before, with nothing after them."""
        rows = screen.transcript()
        width = screen.terminal.width()
        if screen.reflows:
            expected = shown_before + [(prompt + answer).rstrip()]
            return None if rows == expected else f"rows {rows[-4:]}, expected {expected[-2:]}"
        # A terminal that cuts its rows: what was above as it left it, the answer's rows
        # wrapped at the width now.
        own = [row.rstrip() for row in wrapped(prompt + answer, width)]
        while len(own) > 1 and not own[-1]:
            own.pop()  # the prompt's last space alone on a row
        if rows[-len(own):] != own:
            return f"the answer's rows {rows[-len(own):]}, expected {own}"
        starts = sum(row.startswith(prompt[:min(width, 15)]) for row in rows)
        return None if starts == 1 else f"the prompt's row shown {starts} times: {rows}"

    def type_answer(self, terminal, text):
        for at in range(0, len(text), 40):
            terminal.send(text[at:at + 40])

    def prompt_with_resizes(self, rng, terminal, screen, shown_before, prompt, answer, starvation, resizes=True):
        """Types the answer, resizes one to four times (with Backspaces between, now and then;
        none unless resizes), and checks the rows and the cursor's place after each; gives the
        answer as sent."""
        settled(lambda: None if shows(terminal, prompt) else "no prompt", "the prompt")
        self.type_answer(terminal, answer)
        settled(lambda: self.answer_row_check(screen, shown_before, prompt, answer), "the typed answer")
        if starvation is not None:
            starvation.start()
        try:
            for _ in range(rng.randint(1, 4) if resizes else 0):
                if answer and rng.random() < 0.3:
                    for _ in range(min(len(answer), rng.randint(1, 3))):
                        terminal.send_key("BSpace")
                        answer = answer[:-1]
                width = self.prompt_width(rng, terminal)
                terminal.resize(width)
                settled(lambda: self.answer_row_check(screen, shown_before, prompt, answer),
                        f"the answer after a resize to {width}")
        finally:
            if starvation is not None:
                starvation.stop()
        # The next key goes where the answer ends, and Backspace takes it away again.
        last = answer[-1:] or "Z"
        if len(answer) == 255:
            terminal.send_key("BSpace")
            answer = answer[:-1]
        terminal.send(last)
        settled(lambda: self.answer_row_check(screen, shown_before, prompt, answer + last), "a key typed")
        terminal.send_key("BSpace")
        settled(lambda: self.answer_row_check(screen, shown_before, prompt, answer), "a Backspace")
        terminal.send_key("Enter")
        return answer

    def prompt_width(self, rng, terminal):
        """A width between 15 and 200. In a terminal that cuts its rows, not a whole multiple or
        a whole part of the width now: there the cursor's column is the same for both kinds of
        terminal, so a report tells a cut from a reflow only by the rows above the prompt, which
        no terminal reports; until an earlier resize told the kind, no program can tell them apart."""
        now = terminal.width()
        for _ in range(50):
            width = rng.randint(15, 200)
            if not isinstance(terminal, PyteTerminal) or (width % now and now % width):
                return width
        return now + 1

    def random_name(self, rng, length):
        return "".join(rng.choice(NAME_CHARACTERS) for _ in range(length))

    def both_prompts(self, rng, terminal, out_name, pattern, starved, resizes=True):
        screen = Screen(terminal)
        starvation = Starvation() if starved else None
        out_name = self.prompt_with_resizes(rng, terminal, screen, BANNER_ROWS + ["", ""], PROMPTS[0], out_name,
                                            starvation, resizes)
        shown = BANNER_ROWS + ["", "", (PROMPTS[0] + out_name).rstrip()]
        pattern = self.prompt_with_resizes(rng, terminal, screen, shown, PROMPTS[1], pattern, starvation, resizes)
        return out_name, pattern

    def prompts_trial(self, kind):
        def trial(rng):
            self.write("a.txt", b"a\n")
            out_name = self.random_name(rng, rng.randint(1, 255))
            # The pattern names a.txt through any number of "./": from 5 to 255 bytes.
            pattern = "./" * (rng.randint(0, 250) // 2) + "a.txt"
            if rng.random() < 0.3 and len(pattern) < 255:
                pattern += "x"  # a trailing character that a Backspace takes away
            starved = rng.random() < 0.5
            terminal = self.start(rng, kind, rng.randint(15, 200), starved=starved)
            try:
                out_name, typed_pattern = self.both_prompts(rng, terminal, out_name, pattern, starved)
                directory = typed_pattern[:-len("a.txt")]
                if out_name and typed_pattern.endswith("a.txt") and directory == "./" * (len(directory) // 2):
                    self.assert_shell_clean(terminal, 0)
                    self.assertEqual(self.read(out_name), b"a\r\n \r\n")
                else:  # nothing to create, or nothing that the pattern names
                    self.boxes_with_resizes(rng, terminal, [], lambda: 0)
            finally:
                terminal.close()
            for name in os.listdir(self.dir):
                if name != "a.txt":
                    os.remove(self.path(name))
        return trial

    def test_random_answers_and_resizes_at_the_prompts_in_a_reflowing_terminal(self):
        self.run_trials("prompts in tmux", self.prompts_trial("tmux"))

    def test_random_answers_and_resizes_at_the_prompts_in_a_cutting_terminal(self):
        self.run_trials("prompts in pyte", self.prompts_trial("pyte"))

    # The box.

    def box_check(self, screen, transcript, caption, width):
        """None once the screen shows the transcript untouched and below it the box with the
        caption once, refitted to the width: the earlier box above it stays as the terminal
        left it."""
        rows = screen.transcript()
        title = "\u2500 " + caption[:5]  # what of the caption the narrowest box keeps
        if sum(title in row for row in rows) != 1:
            return f"the caption {caption!r} not once: {rows}"
        shown = screen.terminal.screen()
        tops = [index for index, row in enumerate(shown) if "\u250c" in row]
        if not tops:
            return "no box"
        frames = [row for row in shown[tops[-1]:] if any(frame in row for frame in "\u2502\u250c\u2514")]
        if title not in frames[0] or [row for row in frames if "\u2514" in row] != frames[-1:]:
            return f"not one box: {frames}"
        if len({len(row.strip()) for row in frames}) != 1 or len(frames[0].strip()) > width:
            return f"the box does not fit {width} columns: {frames}"
        if screen.reflows and [row for row in rows if row][:len(transcript)] != transcript:
            return f"the transcript above the box: {rows[:len(transcript) + 2]}"
        return None

    def box_width(self, rng, terminal):
        """A width between 15 and 200. In a terminal that reflows its rows, one at which the rows
        from the box's top down still fit the screen once reflowed: a reflow keeps the screen's
        last rows, and the rows that it pushes above the top (into the history) are out of
        every program's reach."""
        for _ in range(50):
            width = rng.randint(15, 200)
            if not isinstance(terminal, TmuxTerminal):
                return width
            top = int(terminal._tmux("display-message", "-p", "-t", "0", "#{cursor_y}").decode())
            below = terminal.screen()[top:40]
            if sum(max(1, -(-len(row) // width)) for row in below) <= 40:
                return width
        return terminal.width()

    def boxes_with_resizes(self, rng, terminal, transcript, resizes):
        """Each of the two boxes as it comes, resized a number of times, then dismissed."""
        screen = Screen(terminal)
        for caption in ["Exception occured", "Runtime error"]:
            settled(lambda: self.box_check(screen, transcript, caption, terminal.width()), f"the box {caption}")
            for _ in range(resizes()):
                width = self.box_width(rng, terminal)
                terminal.resize(width)
                settled(lambda: self.box_check(screen, transcript, caption, width), f"{caption} at {width} columns")
            terminal.send_key("Enter")
            if screen.reflows:
                rows = [row for row in screen.transcript() if row]
                transcript = rows[:rows.index(WORKING) + 1]
        self.assert_shell_clean(terminal, 216)

    def box_trial(self, kind):
        def trial(rng):
            out_name = self.random_name(rng, rng.randint(1, 60))
            pattern = rng.choice(["", "nothing*", self.random_name(rng, rng.randint(1, 120))])
            terminal = self.start(rng, kind, rng.randint(15, 200), starved=False)
            try:
                # No resize at the prompts: those are the prompt trials' own.
                out_name, pattern = self.both_prompts(rng, terminal, out_name, pattern, starved=False,
                                                      resizes=False)
                transcript = BANNER_ROWS + [(PROMPTS[0] + out_name).rstrip(), (PROMPTS[1] + pattern).rstrip(), WORKING]
                self.boxes_with_resizes(rng, terminal, transcript, lambda: rng.randint(1, 4))
            finally:
                terminal.close()
            for name in os.listdir(self.dir):
                os.remove(self.path(name))
        return trial

    def test_random_resizes_with_the_box_shown_in_a_reflowing_terminal(self):
        self.run_trials("boxes in tmux", self.box_trial("tmux"))

    def test_random_resizes_with_the_box_shown_in_a_cutting_terminal(self):
        self.run_trials("boxes in pyte", self.box_trial("pyte"))

    # The copy.

    def loading_check(self, screen, loading, width):
        """None while the Loading row shows once, its progress (if any) right behind its text
        and within the row, and no progress anywhere else."""
        rows = screen.transcript()
        shown = [row for row in rows if row.startswith("Loading: ")]
        if len(shown) != 1:
            return f"the Loading row shown {len(shown)} times: {rows[-8:]}"
        with_progress = [row for row in screen.terminal.screen() if re.search(r"[0-9]%", row)]
        if screen.reflows:
            if not re.fullmatch(re.escape(loading) + PROGRESS + "?", shown[0]):
                return f"the Loading row {shown[0]!r}"
            if len(with_progress) > 1 or any(len(row) >= width for row in with_progress):
                return f"progress rows {with_progress} at {width} columns"
        elif len(with_progress) > 1:
            return f"progress rows {with_progress}"
        return None

    def copy_trial(self, kind):
        def trial(rng):
            name = self.random_name(rng, rng.randint(1, 200))
            os.link(self.big, self.path(name))
            starved = rng.random() < 0.5
            typed = "echo TYPED" if kind == "tmux" and rng.random() < 0.5 else ""
            env = dict(SLOW, LD_PRELOAD=os.environ["QUIRNEL_FAULT_INJECTION"])
            terminal = self.start(rng, kind, rng.randint(15, 200), env=env, starved=starved)
            screen = Screen(terminal)
            starvation = Starvation() if starved else None
            loading = "Loading: " + name
            try:
                for prompt, answer in zip(PROMPTS, ["out", name]):
                    settled(lambda: None if shows(terminal, prompt) else "no prompt", "the prompt")
                    terminal.send(answer)
                    terminal.send_key("Enter")
                settled(lambda: None if "Loading: " in "".join(terminal.screen()) else "not yet", "the Loading row")
                if rng.random() < 0.7:  # most resizes come once the progress shows
                    wait_until(lambda: any("%" in row for row in terminal.screen()) or
                               "Writing: out" in terminal.screen(), SETTLE, "the progress")
                if starvation is not None:
                    starvation.start()
                try:
                    if typed:
                        terminal.send(typed)
                    for _ in range(rng.randint(1, 4)):
                        width = rng.randint(15, 200)
                        terminal.resize(width)
                        settled(lambda: self.loading_check(screen, loading, width), f"the Loading row at {width}")
                    if typed and "Writing: out" not in terminal.screen():
                        self.assertFalse([row for row in terminal.screen() if "TYPED" in row], "typed keys shown")
                finally:
                    if starvation is not None:
                        starvation.stop()
                terminal.wait_for("Writing: out", timeout=120)
                self.assertFalse([row for row in terminal.screen() if re.search(r"[0-9]%|MiB", row)],
                                 "progress left after the copy")
                if screen.reflows:
                    settled(lambda: None if "STATUS=" in "".join(terminal.screen()) else "running", "the end")
                    rows = [row for row in screen.transcript() if row]
                    expected = [loading, "Writing: out", "STATUS=0"]
                    self.assertEqual(rows[rows.index(WORKING) + 1:][:3], expected)
                else:
                    self.assertEqual(sum(row.startswith(loading[:9]) for row in screen.transcript()), 1)
                self.assert_shell_clean(terminal, 0, typed)
                self.assertEqual(self.read("out"), self.reference)
            finally:
                terminal.close()
            os.remove(self.path(name))
            os.remove(self.path("out"))
        return trial

    def prepare_big_input(self):
        self.big = self.write(".big", b"".join(b"%07d %s\n" % (i, b"b" * (i % 90)) for i in range(600000)))
        os.link(self.big, self.path("big.txt"))
        status, _, err = quirnel_run.run_quirnel(b"ref\nbig.txt\n", self.dir)
        self.assertEqual(status, 0, err)
        self.reference = self.read("ref")
        os.remove(self.path("ref"))
        os.remove(self.path("big.txt"))

    def test_random_resizes_in_the_middle_of_a_copy_in_a_reflowing_terminal(self):
        self.prepare_big_input()
        self.run_trials("copies in tmux", self.copy_trial("tmux"))

    def test_random_resizes_in_the_middle_of_a_copy_in_a_cutting_terminal(self):
        self.prepare_big_input()
        self.run_trials("copies in pyte", self.copy_trial("pyte"))


if __name__ == "__main__":
    quirnel_run.main()
