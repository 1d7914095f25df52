#!/usr/bin/env python3
"""The identity check's corpus: a few hundred PEM inputs, each with its percent.

    generate_corpus.py FOLDER [SEED]

writes FOLDER/NNN.pem and FOLDER/manifest (one "NAME PERCENT" per line), made from
SEED by a generator of its own (PCG's LCG step, as the tests' TestRandom), so that
the same seed gives the same bytes with any Python. The inputs reach the reader's
corners: lines at and around the length limits, header lines at theirs, NUL bytes,
Ctrl-Z, CR LF, lone CR and LF line ends, continuation lines, fields at and beyond
nine characters and 16 bits, doubled blanks and tabs, and files whose 64 KiB block
edge falls on a line end, a CR, a Ctrl-Z or inside a record. The percents reach the
fill fraction's corners too.
"""
import os
import sys

LINE_LIMIT = 1999        # a record line's room, line feed included
SHORT_LINE_LIMIT = 99    # header lines 1, 2, 3 and 5
BLOCK = 64 * 1024

PERCENTS = ["95", "100", "50", "0", "-50", "12.5", "1e2", "150", ".5", "99.99",
            "33.333333333333333333", "95%", "word", "+INF", "-NAN", "1e-40", "7"]


class Random:
    def __init__(self, seed):
        self.state = seed & (2**64 - 1)

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        return self.state >> 32

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


def number(r):
    kind = r.below(10)
    if kind < 5:
        return str(r.below(20000))
    if kind == 5:
        return str(-r.below(40000))
    if kind == 6:
        return str(r.below(2**31) - 2**30)  # beyond 16 bits
    if kind == 7:
        return r.pick(["32767", "-32768", "32768", "-32769", "65535", "999999999", "1234567890", "+5", "-0"])
    if kind == 8:
        return r.pick(["", "x", "12a", "0x10", "--3", "7.5", "1e3"])
    return "0" * r.below(12) + str(r.below(100))


def record(r, points, breaks):
    x1, y1, x2, y2 = (number(r) for _ in range(4))
    fields = ["@POLY"] + [str(r.below(3)) for _ in range(9)] + [x1, y1, x2, y2] + ["0"] * 13
    count = points if r.below(8) else r.pick([0, -3, points + 2, max(points - 2, 0)])
    fields.append(str(count))
    line = " ".join(fields)
    lines = []
    for i in range(points * 2):
        line += " " + number(r)
        if breaks and r.below(6) == 0 and i % 2 == 1:
            tail = r.pick(["\\", "\\", "\\ ignored", "\\\\"])
            lines.append(line + tail)
            line = ""
    lines.append(line)
    return lines


def line_end(r, style):
    if style == "mixed":
        return r.pick(["\r\n", "\n", "\r", "\r\r\n"])
    return style


def header(r, end):
    lines = ["@VERSION 10000" + r.pick(["", " 1.0", "x"]), "generated", "", "", ""]
    if r.below(4) == 0:  # header lines at their limit
        for i in (1, 2, 4):
            lines[i] = "h" * (SHORT_LINE_LIMIT - 2 + r.below(4))
    if r.below(6) == 0:
        lines[3] = "w" * (LINE_LIMIT - 2 + r.below(4))
    return "".join(line + end for line in lines)


def varied(r):
    style = r.pick(["\r\n", "\n", "mixed"])
    text = header(r, "\r\n" if style == "mixed" else style)
    for _ in range(r.below(12)):
        lines = record(r, r.below(14), r.below(2) == 0)
        for line in lines:
            text += line + line_end(r, style)
    return text


def long_lines(r):
    text = header(r, "\n")
    for _ in range(6):
        line = record(r, 40, False)[0]
        length = LINE_LIMIT - 3 + r.below(6)  # 1996 to 2001 characters
        line = (line + " 7" * LINE_LIMIT)[:length]
        text += line + r.pick(["\n", "\r\n"])
    return text


def damaged(r):
    text = varied(r)
    cut = list(text)
    for _ in range(1 + r.below(4)):
        at = r.below(len(cut) + 1)
        cut.insert(at, r.pick(["\0", "\x1a", "\t", " ", "\\", "\r", "@POLY "]))
    return "".join(cut)


def block_edge(r):
    """A file that crosses the 64 KiB block edge with a chosen byte at it."""
    end = r.pick(["\r\n", "\n"])
    text = header(r, end)
    while len(text) < BLOCK - 1500:  # each record line is shorter than 500
        for line in record(r, 30, True):
            text += line + end
    # A record line that runs up to the edge: its next byte is the block's last, its
    # first beyond, or the one after that.
    room = BLOCK - len(text) + r.below(3) - 2
    text += (record(r, 300, False)[0] + " 1" * BLOCK)[:room]
    at_edge = r.pick(["\n", "\r\n", "\r", "\x1a", "\0", "\\\n", " 5\n"])
    text += at_edge
    while len(text) < BLOCK + 2000:
        for line in record(r, 20, r.below(2) == 0):
            text += line + end
    return text


def main():
    folder = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 19
    os.makedirs(folder, exist_ok=True)
    r = Random(seed)
    makers = [(varied, 180), (long_lines, 40), (damaged, 120), (block_edge, 30)]
    manifest = []
    index = 0
    for make, count in makers:
        for _ in range(count):
            name = "%03d.pem" % index
            index += 1
            with open(os.path.join(folder, name), "wb") as f:
                f.write(make(r).encode("latin-1"))
            manifest.append("%s %s" % (name, r.pick(PERCENTS)))
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
