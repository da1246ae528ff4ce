#!/usr/bin/env python3
"""Sorts the inputs where zlib and ISA-L disagree by the rule of the zlib
(RFC 1950) or deflate (RFC 1951) format that the stream breaks first.

    VEXLOAD_INFLATE_EXPLAIN=2 vexload_inflate_differential_fuzzer INPUT... 2> explain.txt
    fuzz/sort_inflate_differences.py explain.txt

Each line of the explanation names zlib's verdict, ISA-L's, the ErrorCode each
would give and the whole stream. This script walks the stream with a small
deflate decoder of its own that checks every rule zlib checks, in zlib's
order, and names the first one broken (or that there is none), then counts the
inputs per (rule, zlib's own message, zlib's ErrorCode, ISA-L's ErrorCode) and
shows the shortest stream of each.
"""
import re
import sys
import zlib
from collections import defaultdict

LINE = re.compile(r'zlib: (-?\d+) "(.*?)" in (\d+) out (\d+); isal: (-?\d+) state (\d+) in (\d+) out (\d+) '
                  r'bfinal (\d); capacity (\d+); stream (\d+): codes: zlib (\d) isal (\d)( bytes differ)?;(.*)')

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
               163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049,
             3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 28)]
CODE_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Broken(Exception):
    pass


class Ended(Exception):
    pass


class Bits:
    def __init__(self, data):
        self.data, self.position = data, 0

    def bit(self):
        if self.position >= 8 * len(self.data):
            raise Ended()
        value = self.data[self.position >> 3] >> (self.position & 7) & 1
        self.position += 1
        return value

    def bits(self, count):
        return sum(self.bit() << i for i in range(count))

    def align(self):
        self.position = (self.position + 7) & ~7


def kraft(lengths):
    """Code space used by the lengths, in units of 2^-15."""
    return sum(1 << (15 - n) for n in lengths if n)


def check_set(lengths, what, is_code_lengths):
    used = [n for n in lengths if n]
    space = kraft(lengths)
    if space > 1 << 15:
        raise Broken(f"{what}: over-subscribed")
    if space < 1 << 15 and used:
        # zlib takes an incomplete set only when it is one code of one bit.
        if is_code_lengths or max(used) != 1:
            raise Broken(f"{what}: incomplete ({len(used)} codes)")


def decoder(lengths):
    code, table = 0, {}
    for length in range(1, 16):
        for symbol, n in enumerate(lengths):
            if n == length:
                table[(length, code)] = symbol
                code += 1
        code <<= 1
    return table


def decode(bits, table, what):
    code = 0
    longest = max((length for length, _ in table), default=0)
    for length in range(1, longest + 1):
        code = code << 1 | bits.bit()
        if (length, code) in table:
            return table[(length, code)]
    raise Broken(f"{what}: code not in the set")


def first_broken_rule(stream):
    """The first rule the stream breaks, in zlib's order, or None."""
    bits = Bits(stream)
    try:
        if len(stream) < 2:
            raise Ended()
        cmf, flg = stream[0], stream[1]
        if (cmf << 8 | flg) % 31:
            raise Broken("RFC 1950: header check (FCHECK)")
        if cmf & 15 != 8:
            raise Broken("RFC 1950: compression method not 8")
        if cmf >> 4 > 7:
            raise Broken(f"RFC 1950: window size CINFO {cmf >> 4} > 7")
        if flg & 0x20:
            raise Broken("RFC 1950: preset dictionary (FDICT)")
        bits.position = 16
        out = bytearray()
        final = 0
        while not final:
            final = bits.bit()
            kind = bits.bits(2)
            if kind == 0:
                bits.align()
                length, inverse = bits.bits(16), bits.bits(16)
                if length != inverse ^ 0xFFFF:
                    raise Broken("stored block: LEN != ~NLEN")
                for _ in range(length):
                    out.append(bits.bits(8))
                continue
            if kind == 3:
                raise Broken("block type 3")
            if kind == 1:
                literal = decoder([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8)
                distance = decoder([5] * 32)
                fixed = True
            else:
                fixed = False
                hlit, hdist, hclen = bits.bits(5) + 257, bits.bits(5) + 1, bits.bits(4) + 4
                if hlit > 286 or hdist > 30:
                    raise Broken(f"dynamic header: HLIT {hlit} or HDIST {hdist} too large")
                code_lengths = [0] * 19
                for i in range(hclen):
                    code_lengths[CODE_ORDER[i]] = bits.bits(3)
                check_set(code_lengths, "code-length code", True)
                # zlib reads an empty code-length code as one bit per length 0.
                table = decoder(code_lengths) if any(code_lengths) else {(1, 0): 0, (1, 1): 0}
                lengths = []
                while len(lengths) < hlit + hdist:
                    symbol = decode(bits, table, "code-length code")
                    if symbol < 16:
                        lengths.append(symbol)
                        continue
                    if symbol == 16:
                        if not lengths:
                            raise Broken("repeat (16) with no previous length")
                        value, count = lengths[-1], 3 + bits.bits(2)
                    elif symbol == 17:
                        value, count = 0, 3 + bits.bits(3)
                    else:
                        value, count = 0, 11 + bits.bits(7)
                    if len(lengths) + count > hlit + hdist:
                        raise Broken(f"repeat ({symbol}) past the HLIT + HDIST lengths")
                    lengths += [value] * count
                if lengths[256] == 0:
                    raise Broken("no end-of-block code")
                check_set(lengths[:hlit], "literal/length code", False)
                check_set(lengths[hlit:], "distance code", False)
                literal, distance = decoder(lengths[:hlit]), decoder(lengths[hlit:])
            while True:
                symbol = decode(bits, literal, "literal/length code")
                if symbol < 256:
                    out.append(symbol)
                    continue
                if symbol == 256:
                    break
                if symbol > 285:
                    raise Broken(f"literal/length symbol {symbol}" + (" (fixed code)" if fixed else ""))
                length = LENGTH_BASE[symbol - 257] + bits.bits(LENGTH_EXTRA[symbol - 257])
                symbol = decode(bits, distance, "distance code")
                if symbol > 29:
                    raise Broken(f"distance symbol {symbol}" + (" (fixed code)" if fixed else ""))
                back = DIST_BASE[symbol] + bits.bits(DIST_EXTRA[symbol])
                if back > len(out):
                    raise Broken("distance too far back")
                for _ in range(length):
                    out.append(out[-back])
        bits.align()
        end = bits.position // 8
        if len(stream) < end + 4:
            raise Ended()
        if int.from_bytes(stream[end:end + 4], "big") != zlib.adler32(bytes(out)):
            raise Broken("Adler-32 mismatch")
        return None, len(out)
    except Broken as broken:
        return str(broken), None
    except Ended:
        return "stream ends early (incomplete)", None


def main():
    groups = defaultdict(list)
    for line in open(sys.argv[1]):
        match = LINE.search(line)
        if not match:
            continue
        capacity = int(match.group(10))
        zlib_code, isal_code = int(match.group(12)), int(match.group(13))
        stream = bytes(int(h, 16) for h in match.group(15).split() if h != "...")
        rule, produced = first_broken_rule(stream)
        if rule is None:
            rule = "none: valid stream of %d bytes" % produced
            if produced > capacity:
                rule += ", longer than the array"
            elif produced == capacity:
                rule += ", fills the array exactly"
        elif zlib_code == 5 and isal_code == 4:
            rule += " (past the array's end)"
        # One class per rule: how many codes a set holds, or which window
        # size, does not change which rule is broken.
        rule = re.sub(r" \(\d+ codes\)| \d+ > 7|(HLIT|HDIST) \d+", lambda m: " > 7" if ">" in m.group(0) else
                      (m.group(1) or ""), rule)
        differ = " bytes differ" if match.group(14) else ""
        message = match.group(2) or "none"
        groups[(rule, message, zlib_code, isal_code, differ)].append((len(stream), capacity, stream))
    total = sum(len(v) for v in groups.values())
    print(f"{total} inputs")
    for (rule, message, zlib_code, isal_code, differ), found in sorted(groups.items(), key=lambda g: -len(g[1])):
        length, capacity, stream = min(found, key=lambda f: (f[0], f[1]))
        print(f"{len(found):6d}  zlib {zlib_code} / ISA-L {isal_code}{differ}: {rule} [zlib's message: {message}]")
        print(f"        shortest: {length} bytes, array {capacity} bytes: {stream[:64].hex(' ')}"
              + (" ..." if length > 64 else ""))


if __name__ == "__main__":
    main()
