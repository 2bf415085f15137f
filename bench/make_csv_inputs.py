#!/usr/bin/python3
"""Deterministic CSV inputs for timing `tallyweave-cli combine`.

Usage: make_csv_inputs.py DIR FILES ROWS COLS
Writes DIR/fNN.csv (a header row, then ROWS rows of COLS columns) unless they are already there.
Columns mix integers, decimals, dates, booleans, accented and non-Latin text and text that needs
quoting, as real exports do.
"""
import os
import random
import sys

WORDS = ["Zoë", "Müller", "Łódź", "東京", "São Paulo", "Ελλάδα", "Москва", "naïve café", "smile 😀",
         "O'Brien", "Straße", "Kraków", "plain", "value", "north", "south"]
QUOTED = ['He said "hi", then left', 'a, b, c', 'x "y" z', 'comma, end,', 'line\nbreak']
KINDS = ["id", "int", "dec2", "text", "quoted", "date", "bool", "dec6", "cat", "dec2"]


def cell(kind, rnd, file_no, row):
    if kind == "id":
        return str(file_no * 10_000_000 + row)
    if kind == "int":
        return str(rnd.randint(-100000, 100000))
    if kind == "dec2":
        return "%.2f" % rnd.uniform(-100000, 100000)
    if kind == "dec6":
        return "%.6f" % rnd.random()
    if kind == "text":
        return "%s %s %d" % (rnd.choice(WORDS), rnd.choice(WORDS), rnd.randint(0, 999))
    if kind == "quoted":
        return '"%s"' % rnd.choice(QUOTED).replace('"', '""')
    if kind == "date":
        return "20%02d-%02d-%02d" % (rnd.randint(0, 30), rnd.randint(1, 12), rnd.randint(1, 28))
    if kind == "bool":
        return rnd.choice(["TRUE", "FALSE"])
    return rnd.choice(["alpha", "beta", "gamma", "delta"])


def main():
    out, files, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out, exist_ok=True)
    kinds = (KINDS * (cols // len(KINDS) + 1))[:cols]
    for f in range(1, files + 1):
        path = os.path.join(out, "f%02d.csv" % f)
        if os.path.exists(path):
            continue
        rnd = random.Random(f)
        with open(path + ".part", "w", encoding="utf-8", newline="") as fh:
            fh.write(",".join("%s_%d" % (k, i) for i, k in enumerate(kinds)) + "\r\n")
            for r in range(1, rows + 1):
                fh.write(",".join(cell(k, rnd, f, r) for k in kinds) + "\r\n")
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
