#!/usr/bin/env python3
"""Builds the emoji catalogue's C++ tables from Unicode's emoji data files.

Membership and order come from emoji-test.txt (fully-qualified emoji up to
an emoji version); the catalogue's own rules place them into the seven picker
sections, derive the skin-tone variants and the flags, and every rule is
checked before a line of C++ is written. Any broken rule fails the build.
"""

import argparse
import re
import sys
import unicodedata

SECTIONS = ["People", "Nature", "Food", "Activity", "Travel", "Objects", "Symbols"]

# Where each group of emoji-test.txt goes; a (group, subgroup) pair overrides
# its group. Groups missing here (skin-tone and hair components) are left out.
GROUP_SECTION = {
    "Smileys & Emotion": "People",
    "People & Body": "People",
    "Animals & Nature": "Nature",
    "Food & Drink": "Food",
    "Travel & Places": "Travel",
    "Activities": "Activity",
    "Objects": "Objects",
    "Symbols": "Symbols",
    "Flags": "Symbols",
}
SUBGROUP_SECTION = {
    ("Smileys & Emotion", "heart"): "Symbols",
    ("Smileys & Emotion", "emotion"): "Symbols",
    ("People & Body", "person-sport"): "Activity",
    ("People & Body", "person-resting"): "Objects",
    ("Travel & Places", "sky & weather"): "Nature",
    ("Travel & Places", "time"): "Objects",
    ("Activities", "event"): "Objects",
    ("Objects", "clothing"): "People",
}

MODIFIERS = list(range(0x1F3FB, 0x1F400))
ZWJ = 0x200D
VS16 = 0xFE0F
VS15 = 0xFE0E
KEYCAP = 0x20E3
CROSSED_FLAGS = 0x1F38C
JAPAN = (0x1F1EF, 0x1F1F5)
REGIONAL = range(0x1F1E6, 0x1F200)

# Older symbols that fonts draw as text unless a U+FE0F follows them: the
# blocks from Miscellaneous Symbols to Miscellaneous Symbols and Arrows, and
# the game tiles and cards.
POSTFIX_BLOCKS = [(0x2600, 0x2BFF), (0x1F000, 0x1F0FF)]
POSTFIX_REQUIRED = [0x263A, 0x2639, 0x270A, 0x2764, 0x2B50, 0x1F004] + list(range(0x2648, 0x2654))

# ASCII emoticons and the emoji each one stands for.
EMOTICONS = [
    ("3(", [0x1F614]), ("3-)", [0x1F60C]), ("8-)", [0x1F60D]), ("8o", [0x1F632]),
    ("8|", [0x1F633]), (":'(", [0x1F622]), (":((", [0x1F629]), (":-(", [0x1F61E]),
    (":-)", [0x1F60A]), (":-*", [0x1F61A]), (":-D", [0x1F603]), (":-p", [0x1F60B]),
    (":X", [0x1F637]), (":]", [0x1F60F]), (":_(", [0x1F62D]), (":o", [0x1F628]),
    (":|", [0x1F610]), (";-)", [0x1F609]), (";-P", [0x1F61C]), (";o", [0x1F630]),
    ("<3", [0x2764]), (">(", [0x1F620]), (">((", [0x1F621]), ("B-)", [0x1F60E]),
    ("O:)", [0x1F607]), ("xD", [0x1F606]), ("}:)", [0x1F608]),
]

# Long sequences that legacy 64-bit keys name by number.
LEGACY_ESCAPES = [
    [0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467],
    [0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467, ZWJ, 0x1F466],
    [0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F466, ZWJ, 0x1F466],
    [0x1F468, ZWJ, 0x1F469, ZWJ, 0x1F467, ZWJ, 0x1F467],
    [0x1F469, ZWJ, 0x1F469, ZWJ, 0x1F466],
    [0x1F469, ZWJ, 0x1F469, ZWJ, 0x1F467],
    [0x1F469, ZWJ, 0x1F469, ZWJ, 0x1F467, ZWJ, 0x1F466],
    [0x1F469, ZWJ, 0x1F469, ZWJ, 0x1F466, ZWJ, 0x1F466],
    [0x1F469, ZWJ, 0x1F469, ZWJ, 0x1F467, ZWJ, 0x1F467],
    [0x1F468, ZWJ, 0x1F468, ZWJ, 0x1F466],
    [0x1F468, ZWJ, 0x1F468, ZWJ, 0x1F467],
    [0x1F468, ZWJ, 0x1F468, ZWJ, 0x1F467, ZWJ, 0x1F466],
    [0x1F468, ZWJ, 0x1F468, ZWJ, 0x1F466, ZWJ, 0x1F466],
    [0x1F468, ZWJ, 0x1F468, ZWJ, 0x1F467, ZWJ, 0x1F467],
    [0x1F469, ZWJ, 0x2764, VS16, ZWJ, 0x1F469],
    [0x1F468, ZWJ, 0x2764, VS16, ZWJ, 0x1F468],
    [0x1F469, ZWJ, 0x2764, VS16, ZWJ, 0x1F48B, ZWJ, 0x1F469],
    [0x1F468, ZWJ, 0x2764, VS16, ZWJ, 0x1F48B, ZWJ, 0x1F468],
    [0x1F441, ZWJ, 0x1F5E8],
]

COLUMNS = 40
MAX_ROWS = 64  # six bits in a record
MAX_TEXT = 63
MAX_LINK = 0x0FFF


class RuleError(Exception):
    pass


def utf16(cps):
    units = []
    for cp in cps:
        if cp >= 0x10000:
            cp -= 0x10000
            units += [0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)]
        else:
            units.append(cp)
    return units


def key_of(cps):
    return tuple(utf16([cp for cp in cps if cp != VS16]))


def fmt(cps):
    return " ".join("U+%04X" % cp for cp in cps)


class Entry:
    def __init__(self, cps, name, section):
        self.cps = cps
        self.name = name
        self.section = section
        self.variants = []
        self.base = None  # table index of the base, for a variant
        self.colorable = False
        self.postfixed = False

    @property
    def key(self):
        return key_of(self.cps)


LINE = re.compile(r"^([0-9A-F ]+?)\s*;\s*([a-z-]+)\s*#\s*\S+\s+E(\d+)\.(\d+)\s+(.*)$")


def parse_test_file(lines, max_version):
    """Yields (group, subgroup, code points, name) of the fully-qualified emoji."""
    group = subgroup = None
    for raw in lines:
        line = raw.rstrip("\n")
        if line.startswith("# group:"):
            group = line.split(":", 1)[1].strip()
            continue
        if line.startswith("# subgroup:"):
            subgroup = line.split(":", 1)[1].strip()
            continue
        if not line or line.startswith("#"):
            continue
        m = LINE.match(line)
        if not m:
            raise RuleError("unreadable line: %r" % line)
        if m.group(2) != "fully-qualified":
            continue
        if (int(m.group(3)), int(m.group(4))) > max_version:
            continue
        yield group, subgroup, [int(x, 16) for x in m.group(1).split()], m.group(5)


def section_of(group, subgroup):
    return SUBGROUP_SECTION.get((group, subgroup), GROUP_SECTION.get(group))


def fold_name(name):
    name = name.split(":", 1)[-1].strip()
    decomposed = unicodedata.normalize("NFKD", name)
    return "".join(c for c in decomposed if not unicodedata.combining(c)).casefold()


def build(lines, max_version):
    """Returns the table (list of Entry) in catalogue order."""
    per_section = {s: [] for s in SECTIONS}
    country_flags = []
    crossed = None
    last_base = None
    for group, subgroup, cps, name in parse_test_file(lines, max_version):
        section = section_of(group, subgroup)
        if section is None:
            continue
        mods = [i for i, cp in enumerate(cps) if cp in MODIFIERS]
        if mods:
            if len(mods) != 1 or mods[0] != 1:
                raise RuleError("skin tone not after the first code point: %s" % fmt(cps))
            base_key = key_of(cps[:1] + cps[2:])
            if last_base is None or last_base.key != base_key:
                raise RuleError("skin-tone variant without its base before it: %s" % fmt(cps))
            expected = MODIFIERS[len(last_base.variants)] if len(last_base.variants) < 5 else None
            if cps[1] != expected:
                raise RuleError("skin tones out of order: %s" % fmt(cps))
            # The variant's text is the base's with the modifier inserted
            # after the first code point; its key equals Unicode's.
            last_base.variants.append(last_base.cps[:1] + [cps[1]] + last_base.cps[1:])
            continue
        if len(cps) == 2 and cps[1] == VS16:
            cps = cps[:1]
        entry = Entry(cps, name, section)
        last_base = entry
        if cps == [CROSSED_FLAGS]:
            crossed = entry
        elif subgroup == "country-flag":
            country_flags.append(entry)
        else:
            per_section[section].append(entry)

    country_flags.sort(key=lambda e: fold_name(e.name))
    if crossed is not None:
        at = next((i for i, e in enumerate(country_flags) if tuple(e.cps) == JAPAN), None)
        if at is None:
            raise RuleError("no flag of Japan to put U+1F38C after")
        country_flags.insert(at + 1, crossed)
        crossed.section = "Symbols"
    per_section["Symbols"] += country_flags

    table = []
    for section in SECTIONS:
        for entry in per_section[section]:
            if entry.variants and len(entry.variants) != 5:
                raise RuleError("%d skin tones for %s" % (len(entry.variants), fmt(entry.cps)))
            entry.colorable = bool(entry.variants)
            entry.postfixed = len(entry.cps) == 1 and any(a <= entry.cps[0] <= b for a, b in POSTFIX_BLOCKS)
            base_index = len(table)
            table.append(entry)
            for cps in entry.variants:
                variant = Entry(cps, entry.name, section)
                variant.base = base_index
                table.append(variant)
    check(table)
    return table


def is_flag(cps):
    return len(cps) == 2 and all(cp in REGIONAL for cp in cps)


def check(table):
    """The catalogue's rules; each failure names the entry that breaks it."""
    if not table:
        raise RuleError("empty table")
    order = [SECTIONS.index(e.section) for e in table]
    if order != sorted(order):
        raise RuleError("sections are not contiguous")
    if len(table) > COLUMNS * MAX_ROWS:
        raise RuleError("%d entries do not fit the sprite rows" % len(table))
    keys = {}
    for i, e in enumerate(table):
        units = utf16(e.cps)
        if not 1 <= len(units) <= MAX_TEXT:
            raise RuleError("text length %d of %s" % (len(units), fmt(e.cps)))
        if e.key in keys:
            raise RuleError("duplicate key %s" % fmt(e.cps))
        keys[e.key] = i
        k = e.key
        if 0xDC00 <= k[0] <= 0xDFFF or k[0] in (ZWJ, VS16) or VS15 in k:
            raise RuleError("key of %s cannot be recognised" % fmt(e.cps))
        if len(e.cps) == 2 and e.cps[1] == VS16:
            raise RuleError("single code point with U+FE0F: %s" % fmt(e.cps))
        if e.postfixed and len(e.cps) != 1:
            raise RuleError("postfixed sequence %s" % fmt(e.cps))
        if e.base is not None:
            if e.colorable or e.postfixed or not 0 <= e.base < i or e.base + 1 > MAX_LINK:
                raise RuleError("bad variant %s" % fmt(e.cps))
        if e.colorable:
            base_cps = e.cps
            for k_, m in enumerate(MODIFIERS, 1):
                if i + k_ >= len(table):
                    raise RuleError("colorable %s lacks variants" % fmt(e.cps))
                v = table[i + k_]
                if v.base != i or v.cps != base_cps[:1] + [m] + base_cps[1:]:
                    raise RuleError("variant %d of %s" % (k_, fmt(e.cps)))
        if e.cps[-1] == KEYCAP and not (len(e.cps) == 3 and e.cps[1] == VS16):
            raise RuleError("keycap without U+FE0F: %s" % fmt(e.cps))
    # Flags close the table: every country flag plus U+1F38C after the rest.
    first_flag = next((i for i, e in enumerate(table) if is_flag(e.cps)), len(table))
    tail = table[first_flag:]
    if any(not (is_flag(e.cps) or e.cps == [CROSSED_FLAGS]) for e in tail):
        raise RuleError("the flags do not close the table")
    for cp in POSTFIX_REQUIRED:
        hit = [e for e in table if e.cps == [cp]]
        if hit and not hit[0].postfixed:
            raise RuleError("U+%04X must be postfixed" % cp)
    for text, cps in EMOTICONS:
        if key_of(cps) not in keys:
            raise RuleError("emoticon %s has no emoji" % text)
    for cps in LEGACY_ESCAPES:
        if key_of(cps) not in keys:
            raise RuleError("legacy sequence %s is not in the table" % fmt(cps))
    return keys


def build_trie(table):
    """A trie over the keys; nodes numbered breadth-first, the root is 0."""
    children = [{}]
    value = [0]
    for i, e in enumerate(table):
        node = 0
        for u in e.key:
            nxt = children[node].get(u)
            if nxt is None:
                nxt = len(children)
                children.append({})
                value.append(0)
                children[node][u] = nxt
            node = nxt
        value[node] = i + 1
    # Renumber breadth-first so that the arrays read front to back.
    order = [0]
    for n in order:
        order += [children[n][u] for u in sorted(children[n])]
    new_id = {old: new for new, old in enumerate(order)}
    nodes, units, targets = [], [], []
    for old in order:
        kids = sorted(children[old])
        start = len(units)
        dense = 0
        if kids:
            span = kids[-1] - kids[0] + 1
            # Jump table where the followers are dense (low surrogates, the
            # second regional indicator, the five skin tones).
            if len(kids) >= 4 and span <= 2 * len(kids):
                dense = 1
                for u in range(kids[0], kids[-1] + 1):
                    units.append(u)
                    targets.append(new_id[children[old][u]] if u in children[old] else 0)
            else:
                for u in kids:
                    units.append(u)
                    targets.append(new_id[children[old][u]])
        nodes.append((start, len(units) - start, value[old], dense))
    if len(nodes) > 0xFFFF:
        raise RuleError("trie too large")
    return nodes, units, targets


def prefix_key_count(table):
    keys = {e.key for e in table}
    return sum(1 for k in keys if any(k[:n] in keys for n in range(1, len(k))))


def c_array(items, per_line, fmt_item):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + ", ".join(fmt_item(x) for x in items[i:i + per_line]) + ",")
    return "\n".join(lines)


def utf8_literal(cps):
    return '"' + "".join("\\x%02X" % b for b in "".join(map(chr, cps)).encode("utf-8")) + '"'


def emit(table):
    nodes, units, targets = build_trie(table)
    records = []
    pool = []
    for i, e in enumerate(table):
        text = utf16(e.cps)
        link = 0 if e.base is None else e.base + 1
        row = i // COLUMNS
        records += [link & 0xFF, link >> 8, len(text), i % COLUMNS,
                    row | (0x40 if e.postfixed else 0) | (0x80 if e.colorable else 0), 0]
        pool += text
    section_data = [i for i, e in enumerate(table) if e.base is None]
    sizes = [sum(1 for i in section_data if table[i].section == s) for s in SECTIONS]
    index_of = {e.key: i for i, e in enumerate(table)}
    emoticons = sorted(EMOTICONS, key=lambda r: -len(r[0]))

    out = []
    w = out.append
    w("// Generated by emoji_tables.py from Unicode's emoji-test.txt. Do not edit.")
    w('#include "details/EmojiTables.h"')
    w("")
    w("namespace velquor::Emoji::details")
    w("{")
    w("")
    w("const int kEntryCount = %d;" % len(table))
    w("const int kIdDataSize = %d;" % len(pool))
    w("const int kBaseCount = %d;" % len(section_data))
    w("const int kSectionSizes[kSectionCount] = {%s};" % ", ".join(map(str, sizes)))
    w("")
    w("const unsigned char kData[] = {")
    w(c_array(records, 18, lambda b: "0x%02X" % b))
    w("};")
    w("")
    w("const char16_t kIdData[] = {")
    w(c_array(pool, 12, lambda u: "0x%04X" % u))
    w("};")
    w("")
    w("const unsigned short kSectionData[] = {")
    w(c_array(section_data, 16, str))
    w("};")
    w("")
    w("const TrieNode kTrieNodes[] = {")
    w(c_array(nodes, 6, lambda n: "{%d, %d, %d, %d}" % n))
    w("};")
    w("")
    w("const char16_t kTrieUnits[] = {")
    w(c_array(units, 12, lambda u: "0x%04X" % u))
    w("};")
    w("")
    w("const unsigned short kTrieTargets[] = {")
    w(c_array(targets, 16, str))
    w("};")
    w("")
    w("const Emoticon kEmoticons[] = {")
    for text, cps in emoticons:
        lit = text.replace("\\", "\\\\").replace("'", "\\'")
        w('    {u"%s", %d, %d},' % (lit, len(text), index_of[key_of(cps)]))
    w("};")
    w("const int kEmoticonCount = %d;" % len(emoticons))
    w("")
    w("const char* const kLegacyEscapes[] = {")
    for cps in LEGACY_ESCAPES:
        w("    %s," % utf8_literal(cps))
    w("};")
    w("const int kLegacyEscapeCount = %d;" % len(LEGACY_ESCAPES))
    w("")
    w("} // namespace velquor::Emoji::details")
    return "\n".join(out) + "\n"


def summary(table):
    bases = [e for e in table if e.base is None]
    singles = [e for e in bases if len(e.cps) == 1 and e.cps[0] != CROSSED_FLAGS or e.cps == [CROSSED_FLAGS]]
    lines = [
        "entries %d, base emoji %d, skin-tone variants %d" % (len(table), len(bases), len(table) - len(bases)),
        "singles %d, keycaps %d, flags %d, zwj sequences %d, colorable %d, postfixed %d" % (
            len(singles),
            sum(1 for e in bases if e.cps[-1] == KEYCAP),
            sum(1 for e in bases if is_flag(e.cps)),
            sum(1 for e in bases if ZWJ in e.cps),
            sum(1 for e in bases if e.colorable),
            sum(1 for e in table if e.postfixed)),
        "section sizes %s" % [sum(1 for e in bases if e.section == s) for s in SECTIONS],
        "text pool %d units, longest text %d, prefix keys %d, sprite rows %d" % (
            sum(len(utf16(e.cps)) for e in table), max(len(utf16(e.cps)) for e in table),
            prefix_key_count(table), (len(table) + COLUMNS - 1) // COLUMNS),
    ]
    return "\n".join(lines)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--emoji-test", default="/usr/share/unicode/emoji/emoji-test.txt")
    ap.add_argument("--max-version", default="4.0", help="highest emoji version taken")
    ap.add_argument("--output", help="C++ file to write; without it only the checks run")
    ap.add_argument("--summary", action="store_true", help="print the table's counts")
    ap.add_argument("--list", action="store_true", help="print index and code points of every entry")
    args = ap.parse_args(argv)
    major, _, minor = args.max_version.partition(".")
    try:
        with open(args.emoji_test, encoding="utf-8") as f:
            table = build(f, (int(major), int(minor or 0)))
    except (OSError, RuleError) as e:
        print("emoji_tables.py: %s" % e, file=sys.stderr)
        return 1
    if args.summary:
        print(summary(table))
    if args.list:
        for i, e in enumerate(table):
            print(i, fmt(e.cps), e.section, e.name)
    if args.output:
        text = emit(table)
        try:
            with open(args.output, encoding="utf-8") as f:
                if f.read() == text:
                    return 0
        except OSError:
            pass
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
