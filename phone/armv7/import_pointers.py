#!/usr/bin/env python3
"""Rewrites the compiler's non-lazy import pointers of an armv7 assembly file as plain data
pointers:
    import_pointers.py INPUT.s OUTPUT.s
The old ld64 loses the meaning of a __nl_symbol_ptr section and leaves its pointers zero, but
binds a `.long SYMBOL` in __DATA,__data as it should. Each pointer gets a label of its own that
the object's symbol table keeps: a movw/movt difference to an assembler-local label inside one
unnamed stretch of data is resolved by that linker to the stretch's start."""

import re
import sys

SECTION = re.compile(r"^\s*\.section\s+__DATA,__nl_symbol_ptr\b")
LABEL = re.compile(r"L(\S+?)\$non_lazy_ptr")
ENTRY = re.compile(r"^(\S+)\$non_lazy_ptr:$")


def rewrite(lines):
    out, inside, i = [], False, 0
    while i < len(lines):
        line = lines[i]
        if SECTION.match(line):
            out.append("\t.section\t__DATA,__data")
            inside = True
            i += 1
            continue
        if inside and line.lstrip().startswith(".section"):
            inside = False
        entry = ENTRY.match(line)
        if inside and entry:
            indirect = lines[i + 1].split() if i + 1 < len(lines) else []
            zero = lines[i + 2].split() if i + 2 < len(lines) else []
            if len(indirect) != 2 or indirect[0] != ".indirect_symbol" or zero != [".long", "0"]:
                raise ValueError(f"line {i + 1}: an import pointer not in the compiler's form")
            out.append(LABEL.sub(r"\1$import_pointer", line))
            out.append(f"\t.long\t{indirect[1]}")
            i += 3
            continue
        if inside and line.strip().startswith(".indirect_symbol"):
            raise ValueError(f"line {i + 1}: an import pointer without its label")
        out.append(LABEL.sub(r"\1$import_pointer", line))
        i += 1
    return out


def main(argv):
    if len(argv) != 3:
        print("usage: import_pointers.py INPUT.s OUTPUT.s", file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        lines = f.read().split("\n")
    try:
        text = "\n".join(rewrite(lines))
    except ValueError as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    with open(argv[2], "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
