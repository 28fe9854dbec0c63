"""The table generator's rules, on Unicode's data and on broken inputs."""

import os
import unittest

import emoji_tables as gen

TEST_FILE = os.environ.get("VELQUOR_EMOJI_TEST_FILE", "/usr/share/unicode/emoji/emoji-test.txt")


def line(cps, name, version="1.0", status="fully-qualified"):
    return "%s ; %s # x E%s %s\n" % (" ".join("%04X" % c for c in cps), status, version, name)


SMALL = [
    "# group: Smileys & Emotion\n", "# subgroup: face-smiling\n",
    line([0x1F600], "grinning face"),
    line([0x263A, 0xFE0F], "smiling face"),
    line([0x263A], "smiling face", status="unqualified"),
    "# group: People & Body\n", "# subgroup: hand-fingers-open\n",
    line([0x1F44B], "waving hand"),
] + [line([0x1F44B, m], "waving hand: tone") for m in gen.MODIFIERS] + [
    "# group: Flags\n", "# subgroup: flag\n",
    line([0x1F38C], "crossed flags"),
    "# subgroup: country-flag\n",
    line([0x1F1EF, 0x1F1F5], "flag: Japan"),
    line([0x1F1E6, 0x1F1FD], "flag: \u00c5land Islands"),
    line([0x1F1E6, 0x1F1EB], "flag: Afghanistan"),
    line([0x1F1FA, 0x1F1F8], "flag: United States", version="9.0"),
]


def build_small(lines, version=(4, 0)):
    saved = (gen.EMOTICONS, gen.LEGACY_ESCAPES)
    gen.EMOTICONS, gen.LEGACY_ESCAPES = [], []
    try:
        return gen.build(lines, version)
    finally:
        gen.EMOTICONS, gen.LEGACY_ESCAPES = saved


class RealData(unittest.TestCase):
    def test_unicode_data_passes_every_rule(self):
        with open(TEST_FILE, encoding="utf-8") as f:
            table = gen.build(f, (4, 0))
        self.assertEqual(table[0].cps, [0x1F600])
        self.assertEqual(table[-1].cps, [0x1F1FF, 0x1F1FC])
        # The C++ source is complete and self-consistent enough to emit.
        self.assertIn("kEntryCount = %d;" % len(table), gen.emit(table))

    def test_newer_versions_do_not_fit_the_sheet(self):
        with open(TEST_FILE, encoding="utf-8") as f:
            with self.assertRaisesRegex(gen.RuleError, "sprite rows"):
                gen.build(f, (5, 0))


class Rules(unittest.TestCase):
    def test_small_table_in_catalogue_order(self):
        table = build_small(SMALL)
        self.assertEqual([e.cps for e in table], [
            [0x1F600], [0x263A], [0x1F44B]] + [[0x1F44B, m] for m in gen.MODIFIERS] + [
            [0x1F1E6, 0x1F1EB], [0x1F1E6, 0x1F1FD], [0x1F1EF, 0x1F1F5], [0x1F38C]])
        self.assertTrue(table[1].postfixed)
        self.assertTrue(table[2].colorable)
        self.assertEqual([e.base for e in table[3:8]], [2] * 5)
        self.assertEqual(table[8].section, "Symbols")

    def test_variant_text_keeps_the_selectors_of_its_base(self):
        lines = ["# group: People & Body\n", "# subgroup: person-role\n",
                 line([0x1F575, 0xFE0F, 0x200D, 0x2640, 0xFE0F], "woman detective", "4.0")]
        lines += [line([0x1F575, m, 0x200D, 0x2640, 0xFE0F], "woman detective: tone", "4.0") for m in gen.MODIFIERS]
        table = build_small(lines)
        self.assertEqual(table[1].cps, [0x1F575, 0x1F3FB, 0xFE0F, 0x200D, 0x2640, 0xFE0F])

    def test_broken_inputs_fail(self):
        tones = [line([0x1F44B, m], "tone") for m in gen.MODIFIERS]
        cases = {
            "four skin tones": SMALL[:8] + tones[:4],
            "tones out of order": SMALL[:8] + [tones[1], tones[0]] + tones[2:],
            "tone without base": SMALL[:7] + tones,
            "tone not after first code point": SMALL[:3] + [line([0x1F600, 0x200D, 0x1F3FB], "odd")],
            "duplicate key": SMALL[:3] + [line([0x1F600, 0xFE0F], "again")],
            "unreadable line": SMALL[:3] + ["1F600 garbage\n"],
            "keycap without selector": ["# group: Symbols\n", "# subgroup: keycap\n", line([0x23, 0x20E3], "k")],
            "no flag of Japan": ["# group: Flags\n", "# subgroup: flag\n", line([0x1F38C], "crossed flags")],
        }
        for name, lines in cases.items():
            with self.subTest(name), self.assertRaises(gen.RuleError):
                build_small(lines)

    def test_missing_emoticon_emoji_fails(self):
        with self.assertRaisesRegex(gen.RuleError, "emoticon"):
            gen.build(SMALL, (4, 0))


if __name__ == "__main__":
    unittest.main()
