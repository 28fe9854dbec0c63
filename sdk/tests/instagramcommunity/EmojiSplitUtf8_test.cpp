// Emoji splitting read in place from UTF-8 against the form it replaced
// (a tolerant UTF-16 copy walked with Find): the same list of strings for
// every text, broken UTF-8 included, where dropped bytes may bring an
// emoji and its modifier together.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/ZqString.h>
#include <velquor/emoji/EmojiNative.h>

namespace native = velquor::Emoji::native;

namespace
{

std::vector<std::string> splitThroughUtf16(const std::string& utf8)
{
    const std::u16string text = velquor::experimental::utf8_to_utf16(utf8);
    std::vector<std::string> result;
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p != end)
    {
        int length = 0;
        if (const native::One* one = native::Find(p, end, &length))
        {
            result.push_back(velquor::experimental::utf16_to_utf8(one->text));
            p += length;
        }
        else
            ++p;
    }
    return result;
}

const char* const kThumb = "\xF0\x9F\x91\x8D";      // U+1F44D
const char* const kMediumSkin = "\xF0\x9F\x8F\xBD"; // U+1F3FD
const char* const kHeart = "\xE2\x9D\xA4";          // U+2764
const char* const kVs16 = "\xEF\xB8\x8F";           // U+FE0F
const char* const kKeycap = "\xE2\x83\xA3";         // U+20E3
const char* const kZwj = "\xE2\x80\x8D";            // U+200D
const char* const kFlagD = "\xF0\x9F\x87\xA9";      // regional D
const char* const kFlagE = "\xF0\x9F\x87\xAA";      // regional E

std::string cat(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

} // namespace

TEST(EmojiSplitUtf8, SameListAsTheUtf16Walk)
{
    native::Init();
    const std::string thumb = kThumb, skin = kMediumSkin, heart = kHeart, vs16 = kVs16;
    const std::vector<std::string> texts = {
        "",
        "plain ascii 123 #*",
        cat({"1", vs16, kKeycap, " #", kKeycap}),
        cat({thumb, skin, " ", thumb, " ", skin}),
        cat({heart, vs16, heart, vs16, vs16}),
        cat({kFlagD, kFlagE, kFlagD}),
        cat({"\xF0\x9F\x91\xA8", kZwj, "\xF0\x9F\x91\xA9", kZwj, "\xF0\x9F\x91\xA7"}),
        cat({"Zoë ünïcödé 用户 ", thumb, "©®™"}),
        cat({thumb, "\xFF", skin}),              // a dropped byte joins emoji and tone
        cat({thumb, "\xC3", skin}),              // a cut sequence, then the tone afresh
        cat({heart, "\xED\xA0\x80", vs16}),      // an encoded surrogate dropped whole
        cat({heart, "\xC0\xAF", vs16}),          // overlong
        cat({heart, "\xF4\x90\x80\x80", thumb}), // beyond U+10FFFF
        cat({thumb, "\xF0\x9F\x91"}),            // cut at the end
        cat({thumb, "\xF0\x9F"}),
        cat({"\x80\x80", thumb, "\xBF"}),
        std::string("\0", 1) + thumb + std::string("\0", 1),
        std::string(4096, 'a') + thumb,
    };
    for (const std::string& text : texts)
    {
        SCOPED_TRACE("text \"" + text + "\"");
        EXPECT_EQ(splitThroughUtf16(text), native::splitEmoji(text));
    }
}

// Texts pieced together from emoji parts, text and stray bytes, so that
// breaks fall at every kind of place.
TEST(EmojiSplitUtf8, SameListOnPiecedTexts)
{
    native::Init();
    const std::vector<std::string> pieces = {kThumb,
                                             kMediumSkin,
                                             kHeart,
                                             kVs16,
                                             kKeycap,
                                             kZwj,
                                             kFlagD,
                                             kFlagE,
                                             "1",
                                             "#",
                                             "a",
                                             " ",
                                             "é",
                                             "用",
                                             "\xF0",
                                             "\xF0\x9F",
                                             "\xF0\x9F\x91",
                                             "\x80",
                                             "\xC3",
                                             "\xE2\x9D",
                                             "\xFF",
                                             "\xED\xA0\x80",
                                             "\xC0\xAF",
                                             std::string("\0", 1)};
    std::mt19937 rng(43);
    for (int n = 0; n < 3000; ++n)
    {
        std::string text;
        const int count = static_cast<int>(rng() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces[rng() % pieces.size()];
        ASSERT_EQ(splitThroughUtf16(text), native::splitEmoji(text)) << "text \"" << text << "\"";
    }
}
