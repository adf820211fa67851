#!/usr/bin/env python3
"""Turns memory traces of program starts into a link order file.

    startup_order.py OUT PROGRAM:TRACE[:TARGETS] ...

TRACE is the log of `valgrind --tool=lackey --trace-mem=yes` of one request
of PROGRAM; TARGETS (optional) lists, one hexadecimal address a line, the
string functions this machine's processor chose at start (valgrind's own
choice can differ). Every code and data symbol that a request touched is
written to OUT once, in the order the requests first touched them, so that
the linker packs what a start needs into as few pages as possible. Data
objects larger than a page go last: they would only push the small ones
apart (code is touched in the order it runs, large or not).
"""
import bisect
import re
import subprocess
import sys

PAGE = 4096
TRACE_LINE = re.compile(r"^(?:I |  ?[LSM]) *([0-9a-f]+),(\d+)")


def symbols(program):
    """Sorted (address, end, name, is_code) of the program's defined symbols."""
    out = subprocess.run(["nm", "-n", "-S", "--defined-only", program],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            addr, size, kind, name = parts
            size = int(size, 16)
        elif len(parts) == 3:
            addr, kind, name = parts
            size = 0
        else:
            continue
        if kind in "aAUN" or name.startswith("."):
            continue
        rows.append([int(addr, 16), size, name, kind in "tTiWw"])
    rows.sort()
    table = []
    for i, (addr, size, name, code) in enumerate(rows):
        if size == 0:
            # No size recorded: up to the next symbol.
            size = rows[i + 1][0] - addr if i + 1 < len(rows) else 1
        table.append((addr, addr + max(size, 1), name, code))
    return table


def main():
    out_path, runs = sys.argv[1], sys.argv[2:]
    order, seen, large = [], set(), []
    for run in runs:
        fields = run.split(":")
        program, trace = fields[0], fields[1]
        table = symbols(program)
        starts = [row[0] for row in table]

        def touch(addr):
            i = bisect.bisect_right(starts, addr) - 1
            if i < 0 or addr >= table[i][1]:
                return
            start, end, name, code = table[i]
            if name in seen:
                return
            seen.add(name)
            (large if not code and end - start > PAGE else order).append(name)

        with open(trace, errors="replace") as log:
            for line in log:
                m = TRACE_LINE.match(line)
                if m:
                    touch(int(m.group(1), 16))
        if len(fields) > 2:
            with open(fields[2]) as targets:
                for line in targets:
                    line = line.strip()
                    if line:
                        touch(int(line, 16))
    with open(out_path, "w") as out:
        for name in order + large:
            out.write(name + "\n")


if __name__ == "__main__":
    main()
