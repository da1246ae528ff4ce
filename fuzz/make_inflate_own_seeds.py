#!/usr/bin/env python3
"""Seed inputs of the inflater's differential fuzzer: a header of 13 bytes
(see tests/support/inflate_differential.cpp: the mode, the span and mark
sizes, threads, chunks, the room and the damage) before zlib streams of
image-like samples, text and noise at every level and strategy (mode 0),
payloads for zlib to compress (mode 2) and bytes for the block writer (modes
3 to 7).

    fuzz/make_inflate_own_seeds.py DIRECTORY
"""
import os
import random
import struct
import sys
import zlib


def header(mode, capacity_kind=0, damage=0, rng=None):
    rng = rng or random.Random(0)
    return bytes([mode, rng.randrange(256), rng.randrange(16), rng.randrange(256), rng.randrange(40),
                  rng.randrange(4), rng.randrange(5), capacity_kind, rng.randrange(256), damage,
                  rng.randrange(256), rng.randrange(256), rng.randrange(256)])


def image(count, noise, rng):
    values = [min(4095, 300 + (i % 256) * 3 + rng.randrange(noise + 1)) for i in range(count)]
    return b"".join(struct.pack("<H", v) for v in values)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(29)
    payloads = [image(6000, 9, rng), image(6000, 1, rng), b"the quick brown fox " * 300,
                bytes(rng.randrange(256) for _ in range(5000)), b"\0" * 9000]
    count = 0
    for payload in payloads:
        for level in (0, 1, 6, 9):
            for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED):
                compressor = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy)
                stream = compressor.compress(payload) + compressor.flush()
                for capacity_kind in (0, 1, 2):
                    with open(os.path.join(out, "stream-%03d" % count), "wb") as f:
                        f.write(header(0, capacity_kind, rng.randrange(10), rng) + stream)
                    count += 1
        with open(os.path.join(out, "payload-%03d" % count), "wb") as f:
            f.write(header(2, 0, 0, rng) + payload[:2000])
        count += 1
    for i in range(200):
        with open(os.path.join(out, "blocks-%03d" % i), "wb") as f:
            f.write(header(3 + i % 5, i % 8, i % 10, rng) + bytes(rng.randrange(256) for _ in range(rng.randrange(50, 2000))))


if __name__ == "__main__":
    main()
