"""What the program's screen must show after every step, in any terminal: the rows shown since
it cleared the screen, each wrapped at the terminal's width (a box's rows cut at it), the last
ones that fit its height from the top-left cell down, nothing below them, and the cursor where
the next key goes. A character of East Asian width (wide or full) takes two cells, any other
one."""

import re
import unicodedata

PROGRESS = r"( [0-9]+\.[0-9] MiB of [0-9]+\.[0-9] MiB \([0-9]+%\)| [0-9]+\.[0-9] MiB \([0-9]+%\)| [0-9]+%)"
BOX_FRAMES = "\u250c\u2502\u2514"


class Cut(str):
    """A row of a box: cut at the width, never wrapped."""


class DismissedBox:
    """A box that was dismissed: the program fits it to the screen again at every paint, as the
    one that waits, so its rows are those that the screen shows of the box above the last one on
    it, each cut at the width."""


def dismissed_box_rows(shown, width):
    """The rows of the box above the last box on the screen (from the screen's top where its
    own top is above it; none where it shows nowhere), or what is wrong with them."""
    bottoms = [index for index, row in enumerate(shown) if "\u2514" in row]
    if len(bottoms) < 2:
        return []
    bottom = bottoms[-2]
    tops = [index for index in range(bottom + 1) if "\u250c" in shown[index]]
    top = tops[-1] if tops else 0
    box = shown[top:bottom + 1]
    if not all(row.strip() and row.strip()[0] in BOX_FRAMES for row in box):
        return f"the dismissed box is not one box: {box}"
    # A box wider than the screen is cut at its width, where its rows' ends show blank.
    if max(len(row) for row in box) > width or (max(len(row) for row in box) < width and len({len(row) for row in box}) != 1):
        return f"the dismissed box is not fitted to {width} columns: {box}"
    return [Cut(row) for row in box]


def cells_of(character):
    return 2 if unicodedata.east_asian_width(character) in "WF" else 1


def wrapped(row, width):
    """The screen rows of a row at width, and the cells of its last one: a character moves whole
    to the next row where it does not fit the cells left, and one wider than the screen takes a
    blank row of its own."""
    if isinstance(row, Cut):
        return [row[:width]], len(row[:width])
    lines, line, cells = [], "", 0
    for character in row:
        if cells + cells_of(character) > width and cells > 0:
            lines.append(line)
            line, cells = "", 0
        if cells_of(character) > width:
            character = " "
        line += character
        cells += cells_of(character)
    return lines + [line], cells


def expected_screen(rows, width, height):
    """The screen's rows, and the index among them of each model row's last one."""
    lines, ends = [], []
    for row in rows:
        lines += wrapped(row, width)[0]
        ends.append(len(lines) - 1)
    top = max(0, len(lines) - height)
    shown = [line.rstrip() for line in lines[top:]]
    return shown + [""] * (height - len(shown)), [end - top for end in ends]


def cursor_places(rows, width, height, at_row_start=False):
    """The cursor's row and the columns that show it behind the last row's text (at the last
    column or past it where the text fills its row and the cursor waits to wrap)."""
    lines, ends = expected_screen(rows, width, height)
    row = ends[-1]
    if at_row_start:
        return row, {0}
    cells = wrapped(rows[-1], width)[1]
    if cells == width:
        return row, {width - 1, width}
    return row, {cells}


def screen_problem(terminal, rows, progress_row=None, at_row_start=False):
    """None where the terminal's screen is the model's (a progress allowed behind the text of
    rows[progress_row]) and its cursor where the model puts it; else what differs."""
    width, height = terminal.width(), terminal.height()
    shown = (terminal.screen() + [""] * height)[:height]
    if any(isinstance(row, DismissedBox) for row in rows):
        box = dismissed_box_rows(shown, width)
        if isinstance(box, str):
            return box
        at = next(index for index, row in enumerate(rows) if isinstance(row, DismissedBox))
        rows = list(rows[:at]) + box + list(rows[at + 1:])
    expected, ends = expected_screen(rows, width, height)
    for index, (line, want) in enumerate(zip(shown, expected)):
        if line == want:
            continue
        if progress_row is not None and ends[progress_row] == index and re.fullmatch(re.escape(want) + PROGRESS, line):
            continue
        return f"at {width}x{height} row {index} is {line!r}, the model's {want!r}; screen {shown}"
    row, columns = cursor_places(rows, width, height, at_row_start)
    x, y = terminal.cursor()
    if y != row or x not in columns:
        return f"at {width}x{height} the cursor at {x},{y}, the model's at {sorted(columns)},{row}"
    return None


def box_problem(terminal, rows_above, caption):
    """None where the screen shows the rows above, one empty row, then one box with the caption,
    its rows of one width within the screen's, its bottom row the last and the cursor at its
    start; else what is wrong. The box's own rows are taken from the screen."""
    shown = terminal.screen()
    tops = [index for index, row in enumerate(shown) if "\u250c" in row]
    if not tops:
        return f"no box: {shown}"
    bottoms = [index for index, row in enumerate(shown) if "\u2514" in row and index >= tops[-1]]
    if not bottoms:
        return f"no box's bottom: {shown}"
    box = shown[tops[-1]:bottoms[0] + 1]
    if not all(row.strip() and row.strip()[0] in BOX_FRAMES for row in box):
        return f"not one box: {box}"
    if any(len(row) > terminal.width() for row in box):
        return f"the box wider than {terminal.width()}: {box}"
    if max(len(row) for row in box) < terminal.width() and len({len(row) for row in box}) != 1:
        return f"the box's rows of different widths: {box}"
    # What of the caption the box's top row shows: the box is at least ten cells wide, its
    # caption within four cells of its sides.
    fits = min(5, terminal.width() - 3, max(8, min(terminal.width() - 2, 512)) - 4)
    if fits >= 1:
        title = "\u2500 " + caption[:fits]
        if title not in box[0] or sum(title in row for row in shown) != 1:
            return f"the caption {caption!r} not once, on the box's top: {shown}"
    return screen_problem(terminal, list(rows_above) + [""] + [Cut(row) for row in box], at_row_start=True)
