#!/usr/bin/env python3
"""Runs a program between standard input/output and the line, spoiling one
byte every EVERY bytes in one direction: 'down' from the program to the line,
'up' from the line to the program.

    noise_relay.py down|up EVERY program [args...]
"""
import fcntl
import os
import select
import subprocess
import sys


F_SETPIPE_SZ = 1031


def main():
    direction, every, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    child = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    line_in, line_out = sys.stdin.fileno(), sys.stdout.fileno()
    prog_in, prog_out = child.stdin.fileno(), child.stdout.fileno()
    # A serial port's worth of buffering, not a pipe's 64 KiB.
    for fd in (prog_in, prog_out):
        try:
            fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
        except OSError:
            pass
    counted = 0
    spoiled = 0

    def spoil(data):
        nonlocal counted, spoiled
        out = bytearray(data)
        for i in range(len(out)):
            counted += 1
            if counted % every == 0:
                out[i] ^= 0x5A
                spoiled += 1
        return bytes(out)

    sources = [line_in, prog_out]
    while prog_out in sources:
        ready, _, _ = select.select(sources, [], [])
        for fd in ready:
            data = os.read(fd, 4096)
            if not data:
                sources.remove(fd)
                if fd == line_in:
                    child.stdin.close()
                continue
            if fd == line_in:
                os.write(prog_in, spoil(data) if direction == 'up' else data)
            else:
                os.write(line_out, spoil(data) if direction == 'down' else data)
    sys.stderr.write('noise_relay: spoiled %d bytes\n' % spoiled)
    sys.exit(child.wait())


if __name__ == '__main__':
    main()
