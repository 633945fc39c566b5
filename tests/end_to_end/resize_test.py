"""Resizes of a live terminal while the program waits at a prompt or with a box shown, in a
terminal that reflows its rows (tmux) and in one that cuts them (pyte): after any sequence of
resizes the screen shows what the program drew once, and nothing above it is touched."""

import time

import quirnel_run
from live_terminal import PyteTerminal, TmuxTerminal
from quirnel_run import ScratchTestCase

PROMPT = quirnel_run.OUTPUT_PROMPT
BANNER_ROWS = quirnel_run.BANNER.split("\n")[:-1]  # the empty first row, three rows, two empty rows
KINDS = {"reflowing (tmux)": TmuxTerminal, "cutting (pyte)": PyteTerminal}


def wrapped(text, width):
    return [text[at:at + width].rstrip() for at in range(0, len(text), width)] or [""]


class PromptAfterResizes(ScratchTestCase):
    def expected_rows(self, terminal, answer, width, narrowest):
        """The banner untouched (cut at the narrowest width a cutting terminal had), then the
        prompt and the answer once."""
        if terminal.joined_screen is not None:
            return BANNER_ROWS + [PROMPT + answer]
        return [row[:narrowest].rstrip() for row in BANNER_ROWS] + wrapped(PROMPT + answer, width)

    def assert_shown_once(self, terminal, answer, width, narrowest):
        """The screen as expected once the program has drawn it (within a few seconds)."""
        expected = self.expected_rows(terminal, answer, width, narrowest)
        deadline = time.monotonic() + 3
        while True:
            rows = terminal.joined_screen() if terminal.joined_screen is not None else terminal.screen()
            shown, below = rows[:len(expected)], [row for row in rows[len(expected):] if row]
            if (shown, below) == (expected, []) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(shown, expected)
        self.assertEqual(below, [], "nothing below the answer")

    def test_the_prompt_and_the_answer_show_once_after_any_resizes(self):
        # Narrowing a reflowing terminal showed the prompt and the answer's first row twice;
        # widening it back lost one of the two empty rows under the banner.
        self.write("a.txt", b"a\n")
        answers = {"one row": "0123456789", "two rows": "r" * 60 + "s" * 10}
        sequences = [[40, 100], [30, 100], [60, 30, 120, 100]]
        for kind, terminal_kind in KINDS.items():
            for rows, answer in answers.items():
                for widths in sequences:
                    with self.subTest(terminal=kind, answer=rows, widths=widths):
                        terminal = terminal_kind(self.dir, 100)
                        try:
                            terminal.wait_for(PROMPT.rstrip())
                            terminal.send(answer)
                            terminal.wait_for(answer[-5:])
                            narrowest = 100
                            for width in widths:
                                terminal.resize(width)
                                narrowest = min(narrowest, width)
                                self.assert_shown_once(terminal, answer, width, narrowest)
                            # The next key lands at the cursor, and Backspace takes it away again.
                            terminal.send("Z")
                            terminal.wait_for("Z")
                            self.assert_shown_once(terminal, answer + "Z", widths[-1], narrowest)
                            terminal.send_key("BSpace")
                            terminal.send_key("BSpace")
                            terminal.send("9")
                            answer_typed = answer[:-1] + "9"
                            self.assert_shown_once(terminal, answer_typed, widths[-1], narrowest)
                            terminal.send_key("Enter")
                            terminal.wait_for(quirnel_run.INPUT_PROMPT.rstrip())
                            terminal.send("a.txt")
                            terminal.send_key("Enter")
                            self.assertEqual(terminal.status(), 0)
                            self.assertEqual(self.read(answer_typed), b"a\r\n \r\n")
                        finally:
                            terminal.close()


if __name__ == "__main__":
    quirnel_run.main()
