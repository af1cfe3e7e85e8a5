#!/usr/bin/python3
"""Writes FW/src/FWUnicodeTables.inc, the character data of FWStringUtils.cpp.

The Unicode files come from Debian's package unicode-data, which is needed only to run this
script, never to build:

    apt-get install -y --no-install-recommends unicode-data
    /usr/bin/python3 tools/gen_unicode_tables.py

Tables written (all constant, sorted, searched by binary search):
  CaseFoldRanges / CaseFoldExpansions  case folding, status C and F rows up to U+FFFF
  LowerCaseRanges                      simple lower-case mapping of BMP units
  LetterRanges                         BMP units of general category Lu, Ll, Lt, Lm, Lo
  HTMLEntities                         the HTML 4.01 character entities plus "apos"
"""

import argparse
import html.entities
import os
import re
import sys

LETTER_CATEGORIES = {"Lu", "Ll", "Lt", "Lm", "Lo"}
BMP_LAST = 0xFFFF
SURROGATES = range(0xD800, 0xE000)
# HTML 4.01 maps these two to the deprecated angle brackets U+2329/U+232A; we use the CJK
# angle brackets that those decompose to.
ENTITY_OVERRIDES = {"lang": 0x3008, "rang": 0x3009}
ENTITY_ADDITIONS = {"apos": 0x0027}
HTML401_ENTITY_COUNT = 252
MAX_FOLDED_UNITS = 3
LINE_LIMIT = 110


def fail(message):
    sys.exit("gen_unicode_tables: " + message)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield line


def unicode_version(unicode_dir):
    with open(os.path.join(unicode_dir, "CaseFolding.txt"), encoding="utf-8") as f:
        match = re.match(r"# CaseFolding-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        fail("no version line in CaseFolding.txt")
    return match.group(1)


def read_unicode_data(unicode_dir):
    """Returns {code point: (category, simple lower-case mapping or None)} for the BMP."""
    result = {}
    range_first = None
    for line in read_lines(os.path.join(unicode_dir, "UnicodeData.txt")):
        fields = line.split(";")
        code = int(fields[0], 16)
        name, category, lower = fields[1], fields[2], fields[13]
        if name.endswith(", First>"):
            range_first = code
            continue
        first = code
        if name.endswith(", Last>"):
            first = range_first
        for c in range(first, code + 1):
            if c <= BMP_LAST:
                result[c] = (category, int(lower, 16) if lower else None)
    return result


def read_case_folding(unicode_dir):
    """Returns ({unit: folded unit} of status C, {unit: [units]} of status F), BMP only."""
    common, full = {}, {}
    for line in read_lines(os.path.join(unicode_dir, "CaseFolding.txt")):
        code, status, mapping = [f.strip() for f in line.split(";")[:3]]
        code = int(code, 16)
        if code > BMP_LAST or status not in ("C", "F"):
            continue
        units = [int(u, 16) for u in mapping.split()]
        if any(u > BMP_LAST or u in SURROGATES for u in units):
            fail("folding of U+%04X leaves the BMP" % code)
        if code in common or code in full:
            fail("two C/F rows for U+%04X" % code)
        if status == "C":
            common[code] = units[0]
        else:
            if len(units) > MAX_FOLDED_UNITS:
                fail("folding of U+%04X is longer than %d units" % (code, MAX_FOLDED_UNITS))
            full[code] = units
    return common, full


def delta_ranges(mapping):
    """Packs {unit: target} into runs (first, last, stride, delta) with stride 1 or 2: every
    unit first, first + stride, ..., last maps to unit + delta."""
    runs = []
    for code in sorted(mapping):
        delta = mapping[code] - code
        if runs:
            first, last, stride, run_delta = runs[-1]
            step = code - last
            if run_delta == delta and ((first == last and step in (1, 2)) or (first != last and step == stride)):
                runs[-1] = (first, code, step, delta)
                continue
        runs.append((code, code, 1, delta))
    return runs


def check_delta_ranges(runs, mapping):
    covered = {}
    for first, last, stride, delta in runs:
        for code in range(first, last + 1, stride):
            covered[code] = code + delta
    if covered != mapping:
        fail("delta ranges do not reproduce the mapping")


def letter_ranges(data):
    ranges = []
    for code in sorted(data):
        if data[code][0] not in LETTER_CATEGORIES:
            continue
        if ranges and ranges[-1][1] == code - 1:
            ranges[-1][1] = code
        else:
            ranges.append([code, code])
    return ranges


def html_entities():
    entities = dict(html.entities.name2codepoint)
    if len(entities) != HTML401_ENTITY_COUNT:
        fail("expected the %d HTML 4.01 entities, Python has %d" % (HTML401_ENTITY_COUNT, len(entities)))
    entities.update(ENTITY_OVERRIDES)
    entities.update(ENTITY_ADDITIONS)
    if any(c > BMP_LAST for c in entities.values()):
        fail("an entity outside the BMP")
    # Byte order of the names, as the C++ side compares them.
    return sorted(entities.items(), key=lambda item: item[0].encode("ascii"))


def rows(items):
    """Items in lines of at most LINE_LIMIT columns, indented by four."""
    lines, line = [], ""
    for item in items:
        if line and len(line) + 1 + len(item) > LINE_LIMIT:
            lines.append(line)
            line = ""
        line = (line + " " + item) if line else "    " + item
    if line:
        lines.append(line)
    return "\n".join(lines)


def unit(code):
    return "0x%04X" % code


def render(version, lower_runs, fold_runs, fold_full, letters, entities):
    out = []
    out.append("// Generated by tools/gen_unicode_tables.py from Unicode %s (Debian's unicode-data:" % version)
    out.append("// UnicodeData.txt, CaseFolding.txt) and the HTML 4.01 entity list. Do not edit; regenerate with")
    out.append("//     apt-get install -y --no-install-recommends unicode-data")
    out.append("//     /usr/bin/python3 tools/gen_unicode_tables.py")
    out.append("// Included by FWStringUtils.cpp inside its unnamed namespace, after the row types.")
    out.append("")

    def runs_table(name, runs):
        items = ["{%s, %s, %d, %d}," % (unit(f), unit(l), s, d) for f, l, s, d in runs]
        out.append("constexpr DeltaRange %s[] = {" % name)
        out.append(rows(items))
        out.append("};")
        out.append("")

    out.append("// Simple lower-case mapping of BMP units (UnicodeData.txt field 13).")
    runs_table("LowerCaseRanges", lower_runs)
    out.append("// Case folding, status C rows up to U+FFFF.")
    runs_table("CaseFoldRanges", fold_runs)

    out.append("// Case folding, status F rows up to U+FFFF: the unit and up to three folded units (0 ends).")
    items = []
    for code in sorted(fold_full):
        units = fold_full[code] + [0] * (MAX_FOLDED_UNITS - len(fold_full[code]))
        items.append("{%s, {%s}}," % (unit(code), ", ".join(unit(u) for u in units)))
    out.append("constexpr CaseFoldExpansion CaseFoldExpansions[] = {")
    out.append(rows(items))
    out.append("};")
    out.append("")

    out.append("// BMP units of general category Lu, Ll, Lt, Lm or Lo.")
    items = ["{%s, %s}," % (unit(f), unit(l)) for f, l in letters]
    out.append("constexpr UnitRange LetterRanges[] = {")
    out.append(rows(items))
    out.append("};")
    out.append("")

    out.append("// HTML 4.01 character entities plus \"apos\", sorted by name.")
    items = ["{\"%s\", %s}," % (name, unit(code)) for name, code in entities]
    out.append("constexpr HTMLEntity HTMLEntities[] = {")
    out.append(rows(items))
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    parser.add_argument("--output", default=os.path.join(root, "FW", "src", "FWUnicodeTables.inc"))
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.unicode_dir, "UnicodeData.txt")):
        fail("no UnicodeData.txt in %s (install the package unicode-data)" % args.unicode_dir)

    version = unicode_version(args.unicode_dir)
    data = read_unicode_data(args.unicode_dir)
    lower = {c: m for c, (_, m) in data.items() if m is not None and m != c}
    if any(m > BMP_LAST or m in SURROGATES for m in lower.values()):
        fail("a lower-case mapping leaves the BMP")
    lower_runs = delta_ranges(lower)
    check_delta_ranges(lower_runs, lower)
    common, full = read_case_folding(args.unicode_dir)
    fold_runs = delta_ranges(common)
    check_delta_ranges(fold_runs, common)

    text = render(version, lower_runs, fold_runs, full, letter_ranges(data), html_entities())
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("wrote %s (Unicode %s)" % (os.path.relpath(args.output, root), version))


if __name__ == "__main__":
    main()
