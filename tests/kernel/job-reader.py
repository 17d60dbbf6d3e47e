#!/usr/bin/env python3
"""The printer side of a print job in the kernel stage's machine: reads SIZE
bytes from the gadget's device file into OUT, slowly (a printer that prints),
and stops at HOLD bytes until the file GATE exists, so that the job is still
printing whatever the host runs meanwhile; after the gate it reads at once.
OUT grows as the bytes arrive (the stage watches its size).

    job-reader.py DEVICE OUT SIZE HOLD GATE
"""
import os
import sys
import time

CHUNK = 16384
PAUSE = 0.05  # seconds between reads before the gate opens


def main():
    device, out, size, hold, gate = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    fd = os.open(device, os.O_RDONLY)
    got = 0
    with open(out, "wb", buffering=0) as sink:
        while got < size:
            gate_open = os.path.exists(gate)
            if not gate_open and got >= hold:
                time.sleep(PAUSE)
                continue
            limit = size - got if gate_open else min(size, hold) - got
            chunk = os.read(fd, min(CHUNK, limit))
            if not chunk:
                break
            sink.write(chunk)
            got += len(chunk)
            if not gate_open:
                time.sleep(PAUSE)
    os.close(fd)
    return 0 if got == size else 1


if __name__ == "__main__":
    sys.exit(main())
