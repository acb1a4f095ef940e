#!/usr/bin/env python3
"""Prints the length of every data subpacket Tesmor sent after a ZDATA
header, one run per line, from a line trace (--trace FILE).

    subpacket_lengths.py TRACE [COM]
"""
import re
import sys

ZDLE, ZPAD, ZBIN, ZBIN32, ZDATA = 0x18, 0x2A, 0x41, 0x43, 0x0A
ENDS = {0x68: 'E', 0x69: 'G', 0x6A: 'Q', 0x6B: 'W'}


def sent_bytes(path, com):
    pattern = re.compile(r'\S+ COM%s > ([0-9a-f]{2})' % com)
    for line in open(path):
        m = pattern.match(line)
        if m:
            yield int(m.group(1), 16)


def main():
    data = list(sent_bytes(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else '1'))
    i, runs = 0, []
    while i + 3 < len(data):
        if data[i] == ZPAD and data[i + 1] == ZDLE and data[i + 2] in (ZBIN, ZBIN32):
            crc = 4 if data[i + 2] == ZBIN32 else 2
            i += 3
            header = []
            while len(header) < 5 + crc and i < len(data):
                b = data[i]
                i += 1
                if b == ZDLE and i < len(data):
                    b = data[i] ^ 0x40
                    i += 1
                header.append(b)
            if not header or header[0] != ZDATA:
                continue
            run, count = [], 0
            while i < len(data):
                b = data[i]
                i += 1
                if b == ZDLE and i < len(data):
                    c = data[i]
                    i += 1
                    if c in ENDS:
                        run.append(count)
                        count = 0
                        for _ in range(crc):  # the check, escaped like data
                            i += 2 if i < len(data) and data[i] == ZDLE else 1
                        if ENDS[c] in 'EW':
                            break
                        continue
                count += 1
            runs.append(run)
        else:
            i += 1
    for run in runs:
        print(' '.join(str(n) for n in run))


if __name__ == '__main__':
    main()
