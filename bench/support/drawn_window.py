"""Waits until a window of the given title and size is on the X screen and
drawn: its pixels (read with xwd) hold at least two colours, so a black or
blank first frame does not count. Prints the seconds since the given start
(a time.time() value taken before the program was started).

    drawn_window.py <title> <WIDTHxHEIGHT> <start> <pid> <timeout seconds>
"""
import os
import re
import struct
import subprocess
import sys
import time

title, size, start, pid, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
pattern = re.compile(r'^\s*(0x[0-9a-f]+) "%s": \(.*\) +%s\+' % (re.escape(title), re.escape(size)), re.M)


def window():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    found = pattern.search(tree)
    return found.group(1) if found else None


def colours(window_id):
    dump = subprocess.run(["xwd", "-silent", "-id", window_id], capture_output=True).stdout
    if len(dump) < 100:
        return 0
    fields = struct.unpack(">25I", dump[:100])
    header, colour_entries = fields[0], fields[19]
    pixels = dump[header + colour_entries * 12:]
    # Every 97th 4-byte pixel: enough to tell one colour from several.
    return len({pixels[i:i + 4] for i in range(0, len(pixels) - 3, 4 * 97)})


while True:
    if time.time() - start > timeout:
        sys.exit("no drawn \"%s\" window in %g s" % (title, timeout))
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        sys.exit("the program ended before its window was drawn")
    found = window()
    if found and colours(found) >= 2:
        print("%.6f" % (time.time() - start))
        break
