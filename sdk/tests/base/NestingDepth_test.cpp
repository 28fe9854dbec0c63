/*
 * Checks the scans that refuse JSON, XML and YAML nested deeper than a limit, and the XML scan
 * that refuses entity declarations. Small builders make texts of a known depth, and tables of Case
 * pair each text with the byte offset where the scan must stop, or npos if it passes. Because the
 * offsets are exact, a scan that refuses the right text at the wrong place fails too. Most
 * expected offsets are worked out from kLimit and the byte lengths of the pieces, so a change to a
 * builder's text must be carried into the tables.
 */
#include "velquor/NestingDepth.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

constexpr std::size_t npos = std::string::npos;
constexpr int kLimit = velquor::kMaxNestingDepth;

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The bracket at offset n opens level n + 1, so jsonArrays(kLimit + 1) first goes too deep at
// offset kLimit.
std::string jsonArrays(int depth)
{
    return repeat("[", depth) + repeat("]", depth);
}

// An opening tag is 9 bytes long, so the tag that opens level n + 1 starts at offset 9 * n; the
// Xml table relies on this.
std::string xmlElements(int depth)
{
    return repeat("<a x=\"1\">", depth) + "text" + repeat("</a>", depth);
}

struct Case
{
    const char* name;
    std::string text;
    // Offset of the refusal; npos when the text passes.
    std::size_t refusedAt;
};

// The length is passed along with the pointer because some texts hold NUL bytes, where a C string
// would end early.
void check(const Case& c, std::size_t (*gate)(const char*, std::size_t, int))
{
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gate(c.text.data(), c.text.size(), kLimit), c.refusedAt);
}

TEST(NestingDepth, Json)
{
    // The mixed piece is 6 bytes and opens two levels, so kLimit / 2 of them reach the bound only
    // if kLimit is even; with an odd one the extra "{" would still be allowed. In the escaped
    // backslash case the string closes at offset 4 and the outer bracket is level 1, so the last
    // of the kLimit brackets from offset 5 on is one too deep, at 4 + kLimit. Surplus closers must
    // leave the depth at zero, not below it.
    const Case cases[] = {
        {"empty", "", npos},
        {"at the bound", jsonArrays(kLimit), npos},
        {"one over", jsonArrays(kLimit + 1), std::size_t(kLimit)},
        {"objects and arrays mixed", repeat("{\"a\":[", kLimit / 2), npos},
        {"mixed, one over", repeat("{\"a\":[", kLimit / 2) + "{", std::size_t(kLimit / 2 * 6)},
        {"brackets in strings", "[\"" + repeat("[{", 1000) + "\"]", npos},
        {"escaped quote keeps the string open", "[\"\\\"" + repeat("[", 1000) + "\"]", npos},
        {"escaped backslash ends before the quote", "[\"\\\\\"" + repeat("[", kLimit) + "]",
         std::size_t(4 + kLimit)},
        {"siblings do not add up", repeat("[[]]", 10000), npos},
        {"closers before openers do not lend depth", repeat("]", 1000) + jsonArrays(kLimit + 1),
         std::size_t(1000 + kLimit)},
        {"unterminated string hides nothing", "[\"" + repeat("[", 1000), npos},
    };
    for (const Case& c : cases)
        check(c, &velquor::jsonTooDeepAt);
}

TEST(NestingDepth, Xml)
{
    const std::string prolog = "<?xml version=\"1.0\"?>\n";
    const std::string deep = xmlElements(kLimit + 1);
    // Offset 25 is the "<" inside the entity's quoted value: markup there is refused at once,
    // though the document itself is shallow. The last two texts give their length explicitly,
    // since the literal would otherwise be cut at its first NUL; the scan must stop at that byte,
    // at offset 3 and offset 1.
    const Case cases[] = {
        {"empty", "", npos},
        {"at the bound", prolog + xmlElements(kLimit), npos},
        {"one over", prolog + deep, prolog.size() + std::size_t(kLimit) * 9},
        {"empty elements do not nest", "<r>" + repeat("<a/><b x='/'/>", 5000) + "</r>", npos},
        {"siblings do not add up", repeat("<a></a>", 10000), npos},
        {"tags in comments", "<r><!--" + repeat("<a>", 1000) + "--></r>", npos},
        {"tags in CDATA", "<r><![CDATA[" + repeat("<a>", 1000) + "]]></r>", npos},
        {"tags in processing instructions", "<?pi " + repeat("<a>", 1000) + "?><r/>", npos},
        {"'>' in a quoted attribute", repeat("<a t=\"x>y\" u='>'>", kLimit) + repeat("</a>", kLimit), npos},
        {"doctype without markup in entities",
         "<!DOCTYPE r [<!ENTITY e \"text\"><!-- \" --><!ATTLIST r a CDATA 'x'>]>" + xmlElements(kLimit),
         npos},
        {"markup in an entity's text", "<!DOCTYPE r [<!ENTITY e \"<a>&e;</a>\">]><r>&e;</r>",
         std::size_t(25)},
        {"NUL byte", std::string("<r>\0</r>", 8), std::size_t(3)},
        {"UTF-16 markup", std::string("<\0r\0>\0", 6), std::size_t(1)},
    };
    for (const Case& c : cases)
        check(c, &velquor::xmlTooDeepAt);
}

TEST(NestingDepth, Yaml)
{
    const std::string header = "%YAML:1.0\n---\n";
    // Flow brackets are refused at the bracket itself: "a: " is 3 bytes, so one too many sits at
    // header.size() + 3 + kLimit, or + 2 * kLimit when a line feed follows each bracket. Dashes
    // and indentation are refused at the start of their line instead, which is why those offsets
    // leave kLimit out.
    const Case cases[] = {
        {"empty", "", npos},
        {"flow at the bound", header + "a: " + jsonArrays(kLimit) + "\n", npos},
        {"flow one over", header + "a: " + jsonArrays(kLimit + 1) + "\n", header.size() + 3 + kLimit},
        {"flow over lines", header + "a: " + repeat("[\n", kLimit + 1), header.size() + 3 + 2 * kLimit},
        {"dashes at the bound", header + repeat("- ", kLimit) + "x\n", npos},
        {"dashes one over", header + "a:\n" + repeat("- ", kLimit + 1) + "x\n", header.size() + 3},
        {"indentation counts", header + std::string(kLimit + 1, ' ') + "a: 1\n", header.size()},
        {"brackets in quoted scalars",
         header + "a: \"" + repeat("[", 1000) + "\"\nb: '" + repeat("{", 1000) + "'\n", npos},
        {"brackets in comments", header + "# " + repeat("[", 1000) + "\na: 1 #" + repeat("{", 1000) + "\n",
         npos},
        {"a quote inside a plain scalar hides nothing",
         header + "a: don't " + jsonArrays(kLimit + 1) + " '\n", header.size() + 9 + kLimit},
        {"a hash inside a plain scalar hides nothing", header + "a: x#" + jsonArrays(kLimit + 1) + "\n",
         header.size() + 5 + kLimit},
        {"real model shape", header + "m:\n  rows: 1\n  data: [ 1., 2., 3. ]\n  list:\n    - { a: 1 }\n",
         npos},
    };
    for (const Case& c : cases)
        check(c, &velquor::yamlTooDeepAt);
}

TEST(NestingDepth, LimitIsAnArgument)
{
    // The limit is the deepest level still allowed: three levels pass with a limit of 3, four do
    // not.
    EXPECT_FALSE(velquor::jsonTooDeep(jsonArrays(3), 3));
    EXPECT_TRUE(velquor::jsonTooDeep(jsonArrays(4), 3));
    EXPECT_FALSE(velquor::xmlTooDeep(xmlElements(3), 3));
    EXPECT_TRUE(velquor::xmlTooDeep(xmlElements(4), 3));
    EXPECT_FALSE(velquor::yamlTooDeep("- - - x", 3));
    EXPECT_TRUE(velquor::yamlTooDeep("- - - - x", 3));
}

// A hundred thousand levels: the scans are iterative and linear.
TEST(NestingDepth, HugeInputsAreScannedWithoutRecursion)
{
    EXPECT_TRUE(velquor::jsonTooDeep(repeat("[", 1000000)));
    EXPECT_TRUE(velquor::xmlTooDeep(repeat("<a>", 100000)));
    EXPECT_TRUE(velquor::yamlTooDeep(repeat("- ", 100000)));
    // Each element closes before the next opens, so the depth stays at 1 however long the text is.
    EXPECT_FALSE(velquor::xmlTooDeep(repeat("<a>x</a>", 100000)));
}

// Entity declarations and internal subsets, wherever the parser would read
// them; the same words in comments, CDATA, processing instructions, quoted
// identifiers and text pass.
TEST(XmlEntityGate, RefusesDeclaredEntitiesBeforeAnyParser)
{
    const std::string prolog = "<?xml version=\"1.0\"?>\n";
    // The refusal points at the start of the doctype, not at the entity within it, and an internal
    // subset is refused even if it declares just an element. Outside a doctype it points at the
    // entity declaration itself.
    const Case cases[] = {
        {"plain feed", prolog + "<rss><channel/></rss>", npos},
        {"internal subset", prolog + "<!DOCTYPE rss [<!ELEMENT rss ANY>]><rss/>", prolog.size()},
        {"entity in the subset", prolog + "<!DOCTYPE rss [\n<!ENTITY a \"b\">\n]><rss>&a;</rss>",
         prolog.size()},
        {"lower case", "<!doctype rss [ ]><rss/>", 0},
        {"entity outside a doctype", "<!ENTITY a \"b\"><rss/>", 0},
        {"external doctype only", prolog + "<!DOCTYPE rss SYSTEM \"rss.dtd\"><rss/>", npos},
        {"bracket in a quoted identifier", "<!DOCTYPE rss SYSTEM \"a[b].dtd\"><rss/>", npos},
        {"in a comment", "<!-- <!DOCTYPE x [ <!ENTITY a 'b'> ]> --><rss/>", npos},
        {"in CDATA", "<rss><![CDATA[<!ENTITY a 'b'>]]></rss>", npos},
        {"in a processing instruction", "<?pi <!ENTITY a 'b'> ?><rss/>", npos},
        {"as text", "<rss>&lt;!ENTITY a 'b'&gt; [x]</rss>", npos},
    };
    // Does not go through check, because this scan takes no depth limit.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velquor::xmlDeclaresEntitiesAt(c.text.data(), c.text.size()), c.refusedAt);
    }

    // Sixty thousand declarations with almost no nesting, so the reason has to come from the
    // entity scan and not from the depth scan.
    std::string feed = prolog + "<!DOCTYPE messages [\n";
    for (int i = 0; i < 60000; ++i)
        feed += "<!ENTITY e" + std::to_string(i) + " \"value\">\n";
    feed += "]>\n<messages/>";
    EXPECT_EQ(velquor::xmlRefusal(feed), "declares entities");
    EXPECT_EQ(velquor::xmlRefusal(xmlElements(kLimit + 1)), "nested too deep");
    EXPECT_EQ(velquor::xmlRefusal(xmlElements(kLimit)), "");
}

} // namespace
