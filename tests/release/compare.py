#!/usr/bin/env python3
"""Compares a render against the same render made on the development system.
Usage: compare.py REFERENCE CANDIDATE  (raw interleaved 32-bit floats, or 32-bit float WAV files)
Prints the difference's energy relative to the reference's, in dB; fails above -100 dB, when the
lengths differ, or when the reference is silent."""
import math
import struct
import sys


def samples(path):
    data = open(path, "rb").read()
    if data[:4] == b"RIFF" and data[8:12] == b"WAVE":
        pos, fmt = 12, None
        while pos + 8 <= len(data):
            kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
            body = data[pos + 8:pos + 8 + size]
            if kind == b"fmt ":
                fmt = struct.unpack("<HHIIHH", body[:16])
            elif kind == b"data":
                if fmt is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
                    sys.exit(f"{path}: not a 32-bit float WAV")
                data = body
                break
            pos += 8 + size + (size & 1)
        else:
            sys.exit(f"{path}: no data chunk")
    return struct.unpack(f"<{len(data) // 4}f", data[: len(data) // 4 * 4])


reference, candidate = samples(sys.argv[1]), samples(sys.argv[2])
if len(reference) != len(candidate):
    sys.exit(f"lengths differ: {len(reference)} and {len(candidate)} samples")
signal = sum(x * x for x in reference)
error = sum((x - y) ** 2 for x, y in zip(reference, candidate))
if not signal > 1e-6:
    sys.exit("the reference is silent")
db = 10 * math.log10(error / signal) if error > 0 else -math.inf
print(f"difference {db:.1f} dB relative to the reference ({len(reference)} samples)")
sys.exit(0 if db <= -100 else 1)
