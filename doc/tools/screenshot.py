#!/usr/bin/python3
"""Renders doc/screenshot.png from a real tmux session: a run of quirnel that loads two files
and stops at a read-only one with its failure box. Usage: screenshot.py QUIRNEL OUTPUT.png

Needs Debian's tmux, python3-pyte, python3-pil and fonts-dejavu-core:
    sudo apt-get install tmux python3-pyte python3-pil fonts-dejavu-core"""

import os
import subprocess
import sys
import tempfile
import time

import pyte
from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 30
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FOREGROUND, BACKGROUND = (220, 220, 220), (30, 30, 30)


def capture(binary, directory):
    """The screen of the run, from a tmux server of this run's own: its socket lives in a
    folder made for the run, so ending the server at the end ends no one else's sessions."""
    with tempfile.TemporaryDirectory(prefix="quirnel-doc-tmux-") as socket_folder:
        socket = os.path.join(socket_folder, "socket")

        def tmux(*args):
            return subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", *args],
                                  check=True, capture_output=True).stdout

        tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", directory,
             f"env LANG=C.UTF-8 TERM=xterm {binary}; sleep 30")
        try:
            for keys in [["-l", "week.merged"], ["Enter"], ["-l", "*.txt"], ["Enter"]]:
                time.sleep(0.5)
                tmux("send-keys", "-t", "0", *keys)
            time.sleep(1)
            return tmux("capture-pane", "-p", "-e", "-t", "0")
        finally:
            tmux("kill-server")


def render(captured, path):
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(captured.replace(b"\n", b"\r\n"))
    font = ImageFont.truetype(FONT, 16)
    left, top, right, bottom = font.getbbox("M")
    width, height = right, 20
    image = Image.new("RGB", (COLUMNS * width + 20, ROWS * height + 20), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for y in range(ROWS):
        for x in range(COLUMNS):
            cell = screen.buffer[y][x]
            fg, bg = (BACKGROUND, FOREGROUND) if cell.reverse else (FOREGROUND, BACKGROUND)
            origin = (10 + x * width, 10 + y * height)
            draw.rectangle([origin, (origin[0] + width, origin[1] + height)], fill=bg)
            draw.text(origin, cell.data, font=font, fill=fg)
    image.save(path)


def main():
    binary, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as directory:
        for name, text in [("a-monday.txt", "Monday\n"), ("b-tuesday.txt", "Tuesday\n"), ("z-locked.txt", "x\n")]:
            with open(os.path.join(directory, name), "w") as f:
                f.write(text)
        os.chmod(os.path.join(directory, "z-locked.txt"), 0o444)
        render(capture(binary, directory), output)


if __name__ == "__main__":
    main()
