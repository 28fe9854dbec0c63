"""Waits until a window of the given title and size is on the X screen and
drawn: its pixels (read with xwd) hold at least two colours, so a black or
blank first frame does not count. Prints the seconds since the given start
(a time.time() value taken before the program was started).

    drawn_window.py <title> <WIDTHxHEIGHT> <start> <pid> <timeout seconds> [X,Y,W,H]

With a rectangle of the window, waits further for what is drawn there: the
rectangle holds at least two colours and has looked the same for SETTLE
seconds (default 2), and prints the time of the first look at it in that
final state. The program's content is then known to be drawn whatever came
before it (a cover, a fade, a half-filled row), with nothing asked of the
program itself.
"""
import os
import re
import struct
import subprocess
import sys
import time

title, size, start, pid, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
rectangle = tuple(map(int, sys.argv[6].split(","))) if len(sys.argv) > 6 else None
settle = float(os.environ.get("SETTLE", "2"))
pattern = re.compile(r'^\s*(0x[0-9a-f]+) "%s": \(.*\) +%s\+' % (re.escape(title), re.escape(size)), re.M)


def window():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = pattern.search(tree)
    return found.group(1) if found else None


def pixels(window_id):
    """The window's 32-bit pixels and their bytes per line; None when it is gone."""
    dump = subprocess.run(["xwd", "-silent", "-id", window_id], capture_output=True).stdout
    if len(dump) < 100:
        return None
    fields = struct.unpack(">25I", dump[:100])
    header, bytes_per_line, colour_entries = fields[0], fields[12], fields[19]
    return dump[header + colour_entries * 12:], bytes_per_line


def colours(data, step):
    return len({data[i:i + 4] for i in range(0, len(data) - 3, 4 * step)})


def cut(image, bytes_per_line):
    x, y, width, height = rectangle
    return b"".join(image[row * bytes_per_line + 4 * x:row * bytes_per_line + 4 * (x + width)]
                    for row in range(y, y + height))


looks = []  # (seconds, the rectangle's pixels) from the first drawn frame on
while True:
    if time.time() - start > timeout:
        sys.exit("no drawn \"%s\" window in %g s" % (title, timeout))
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        sys.exit("the program ended before its window was drawn")
    found = window()
    read = pixels(found) if found else None
    # Every 97th pixel: enough to tell one colour from several.
    if not read or colours(read[0], 97) < 2:
        continue
    seconds = time.time() - start
    if rectangle is None:
        print("%.6f" % seconds)
        break
    looks.append((seconds, cut(*read)))
    final = looks[-1][1]
    if colours(final, 1) < 2:
        continue
    # It has looked like this since the poll after the last other look.
    other = max((t for t, look in looks if look != final), default=-1.0)
    if looks[-1][0] - min(t for t, _ in looks if t > other) >= settle:
        print("%.6f" % next(t for t, look in looks if look == final))
        break
