#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora under fuzz/corpus/: real-looking PEM files (in
the conversion target's split format: one length byte, the percent text, the PEM
bytes) and operand sets for the arithmetic target. Run from the repository root."""
import os
import struct

HEADER = b"@VERSION 10000\r\nfuzz seed\r\n\r\n\r\n\r\n"


def poly(x1, y1, x2, y2, n, points):
    fields = "@POLY 0 0 0 0 0 0 0 0 0 %d %d %d %d " % (x1, y1, x2, y2) + "0 " * 13 + str(n)
    return (fields + "".join(" %d" % v for v in points)).encode()


def conversion_seeds():
    example = open("examples/example.pem", "rb").read()
    yield "example", "95", example
    yield "two_records_lf", "50", (b"@VERSION 10000\nline 2\nline 3\nline 4\nline 5\n"
                                   + poly(100, 200, 140, 230, 3, [0, 0, 40, 0]) + b"\\\n 40 30\n"
                                   + poly(120, 210, 130, 220, 2, [0, 0, 10, 10]) + b"\n")
    yield "continued_both", "100", HEADER + poly(0, 0, 99, 99, 2, [50]) + b"\\\r\n 50\\\r\n 0 0\r\n"
    yield "ctrl_z", "75.5", (HEADER + poly(-100, -50, 99, 49, 2, [1, 2, 3, 4]) + b"\r\n\x1a"
                             + poly(0, 0, 1, 1, 1, [1, 1]) + b"\r\n")
    yield "nul_in_line", "+INF", (HEADER + poly(0, 0, 9, 9, 2, [1, 2]) + b"\x003 4\r\n"
                                  + poly(1, 1, 5, 5, 1, [2, 2]) + b"\r\n")
    yield "overlong_line", "1e2", HEADER + poly(0, 0, 500, 500, 900, [i % 500 for i in range(1800)]) + b"\r\n"
    yield "overlong_fields", "-50", (HEADER + b"@POLY 0 0 0 0 0 0 0 0 0 1234567890 -99999999999 +40000 99999"
                                     + b" 0 0 0 0 0 0 0 0 0 0 0 0 0 3 123456789012\\\r\n  \t7 x 8\\ junk\r\n")
    yield "odd_spacing", "0.5", (HEADER + b"@POLY  0 0 0 0 0 0 0 0 0 5 5 9 9 0 0 0 0 0 0 0 0 0 0 0 0 0 2 1 \\\r\n"
                                 + b" 2 3\r\n@POLY\r\n @POLY 1\r\n@poly 1\r\n")
    yield "bad_version", "95", b"@VERSION 20000\r\n\r\n\r\n\r\n\r\n" + poly(0, 0, 1, 1, 1, [0, 0])
    yield "zero_divisor", "-NAN", (HEADER + poly(0, 0, 0, 0, 0, []) + b"\r\n"
                                   + b"@POLY 0 0 0 0 0 0 0 0 0 1 40000 0 40000 0 0 0 0 0 0 0 0 0 0 0 0 0 1 5 5\r\n")
    yield "many_records", "95%", HEADER + b"".join(
        poly(i, i * 2, i + 10, i * 2 + 7, 2, [i % 7, i % 5, 3, 4]) + b"\r\n" for i in range(200))
    yield "empty", "", b""
    # Beyond one 64 KiB input block, with continuation lines across the boundary.
    yield "two_blocks", "95", HEADER + b"".join(
        poly(i % 700, i % 300, i % 700 + 50, i % 300 + 40, 20, [(i * k) % 50 for k in range(20)]) + b"\\\r\n "
        + b" ".join(b"%d" % ((i + k) % 40) for k in range(20)) + b"\r\n" for i in range(900))


def extended(significand, exponent, negative):
    return struct.pack("<QhBB", significand, exponent, negative, 0)


def extended_seeds():
    yield "square", (99, 100, 100, 1.0, 95.0, extended(1 << 63, -63, 0), extended(3 << 62, -62, 1))
    yield "exact_256", (1, 5, 5, 1.0, 0.5, extended(2**64 - 1, 0, 0), extended((1 << 63) + 1, -64, 1))
    yield "subnormal_f", (-262143, 65536, 1, 1.4e-45, 1e-300, extended(0xAAAAAAAAAAAAAAAB, 900, 0),
                          extended(1 << 63, -900, 0))
    yield "negative_f", (12345, -7, 3, -0.95, -1e300, extended(1 << 63, 5, 1), extended(1 << 63, 5, 0))


PAS_HEADER = b"@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE %d\r\n"


def tileline(index, pairs, continued_after=None):
    """A PAS record of the pairs, the first repeated at its end, continued behind the
    pairs whose positions continued_after names."""
    closed = pairs + pairs[:1]
    text = b"@TILELINE %d %d " % (index, len(pairs) + 1)
    for i, (x, y) in enumerate(closed):
        text += b"%d %d" % (x, y)
        if i + 1 < len(closed):
            text += b" \\\r\n" if continued_after and i in continued_after else b" "
    return text + b"\r\n"


def preview_seeds():
    """The preview target's seeds: a mode byte, then the PAS file."""
    square = tileline(0, [(0, 0), (1023, 0), (1023, 1023), (0, 1023)])
    yield "square", 0, PAS_HEADER % 1 + square
    yield "continued_outside", 0, (PAS_HEADER % 2 + tileline(0, [(-40, 5), (700, 5), (700, 1100)], {1})
                                   + tileline(1, [(10, 10), (20, 10), (20, 20)], {0, 2}))
    yield "no_points", 0, PAS_HEADER % 2 + b"@TILELINE 0 1 0 0\r\n@TILELINE 1 -5 512 512\r\n"
    yield "tile_count_differs", 0, PAS_HEADER % 7 + square
    yield "empty_fill", 0, PAS_HEADER % 0
    yield "lf_alone", 0, (PAS_HEADER % 1 + square).replace(b"\r\n", b"\n")
    yield "index_out_of_order", 0, PAS_HEADER % 2 + square + square
    yield "number_too_long", 0, PAS_HEADER % 1 + b"@TILELINE 0 2 1234567890123456789 0 0 0\r\n"
    yield "pair_count_differs", 0, PAS_HEADER % 1 + b"@TILELINE 0 3 1 1 2 2\r\n"
    yield "missing_sysenv", 0, b"@VERSION 10000\r\n\r\n@TILE 1\r\n" + square
    yield "leading_zeros", 0, PAS_HEADER % 1 + b"@TILELINE 0 2 007 -0 007 -0\r\n"
    yield "empty", 0, b""
    # Behind a filler record of index 0 that ends the first read block within the body.
    body = tileline(1, [(-3, 999999), (100, 200), (300, 400)], {0}) + tileline(2, [(5, 6)])
    for mode in (1, 9, 41, 255):
        yield "across_block_%d" % mode, mode, PAS_HEADER % 3 + body


def main():
    for name, mode, pas in preview_seeds():
        os.makedirs("fuzz/corpus/preview", exist_ok=True)
        with open("fuzz/corpus/preview/" + name, "wb") as f:
            f.write(bytes([mode]) + pas)
    for folder in ("conversion", "differential", "check", "extended"):
        os.makedirs("fuzz/corpus/" + folder, exist_ok=True)
    for name, percent, pem in conversion_seeds():
        text = percent.encode()
        split = bytes([len(text)]) + text + pem
        with open("fuzz/corpus/conversion/" + name, "wb") as f:
            f.write(split)
        with open("fuzz/corpus/check/" + name, "wb") as f:
            f.write(split)
        # The differential target's mode byte: plain, across the input block, across
        # the output block, both, shifted.
        for mode in (0, 1, 2, 3, 0x85):
            with open("fuzz/corpus/differential/%s_%d" % (name, mode), "wb") as f:
                f.write(bytes([mode]) + split)
    for name, (t, dl, ds, f, percent, a, b) in extended_seeds():
        with open("fuzz/corpus/extended/" + name, "wb") as out:
            out.write(struct.pack("<iiifd", t, dl, ds, f, percent) + a + b)


if __name__ == "__main__":
    main()
