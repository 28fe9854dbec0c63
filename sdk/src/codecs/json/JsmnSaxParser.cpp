/*
 * Parses JSON with jsmn and reports it as a series of handler calls. ParserBase first turns the
 * text into a flat token array, then walks that array with its own stack, decoding strings on the
 * way and calling a start and an end handler around each child. ParserSax builds on these calls:
 * it keeps the current name, array index and path prefix, and passes each scalar value with its
 * full path to onElement. The buffers are reused between calls, so one parser object serves one
 * parse at a time. The free functions at the end convert the reported text to numbers and
 * booleans.
 */
#include "velquor/json/JsmnSaxParser.h"

#include "JsonStringDecode.h"

#include "velquor/ZqString.h"

#include <cstddef>
#include <exception>

#include <boost/lexical_cast/try_lexical_convert.hpp>

// jsmn is a header-only C library; keep its functions local to this file.
// Parent links give the same tokens but let a closing bracket find its
// container at once instead of scanning back over every token so far.
#define JSMN_STATIC
#define JSMN_PARENT_LINKS
#include <jsmn.h>

namespace velquor
{
namespace jsmn
{
namespace
{

// Only text is lowered, so word must already be lower case. Both must end together: "nullx" and
// "nul" do not equal "null".
bool equalsNoCase(const std::string& text, const char* word)
{
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i)
    {
        if (i == text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return i == text.size();
}

// Takes a UTF-16 unit so that both decoders can share it; the byte decoder goes through unsigned
// char first, which keeps high bytes from turning into other values by sign extension.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Zero means that this is no simple escape, which is unambiguous because none of them produces a
// zero character. The letter u also gives zero, and the callers handle it themselves.
char simpleEscape(char c)
{
    switch (c)
    {
    case '"':
    case '\\':
    case '/':
        return c;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

// One left-to-right pass over UTF-16 units; what an escape produced is never
// looked at again, so "\\n" stays a backslash and the letter n.
std::u16string unescape(const std::u16string& in)
{
    std::u16string out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const char16_t c = in[i];
        if (c != u'\\' || i + 1 == n)
        {
            out.push_back(c);
            continue;
        }
        const char16_t next = in[i + 1];
        // Units of 0x80 and more must not be narrowed to char: U+016E would be cut to 0x6E, the
        // letter n, and be taken for a line break escape.
        char16_t produced = next < 0x80 ? static_cast<char16_t>(simpleEscape(static_cast<char>(next))) : 0;
        std::size_t used = produced != 0 ? 1 : 0;
        if (next == u'u')
        {
            unsigned value = 0;
            std::size_t k = 0;
            for (; k < 4 && i + 2 + k < n; ++k)
            {
                const int d = hexDigit(in[i + 2 + k]);
                if (d < 0)
                    break;
                value = value * 16 + static_cast<unsigned>(d);
            }
            produced = static_cast<char16_t>(value);
            // The letter u and four digits make five units. With fewer digits nothing is taken,
            // and the digits are read again as text.
            used = k == 4 ? 5 : 0;
        }
        if (used == 0)
        {
            // Not an escape this pass understands: the backslash stays.
            out.push_back(c);
            continue;
        }
        out.push_back(produced);
        i += used;
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at raw[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8Sequence(const char* raw, std::size_t i, std::size_t n)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(raw[i + k]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    // Bounds for the second byte, where the special cases lie: after E0 and F0 a low second byte
    // would be an overlong form, after ED a high one a surrogate, and after F4 a high one would
    // pass U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The length is tested before the second byte is read, so a sequence cut off at the end of the
    // text is refused without reading past it.
    if (length == 0 || i + length > n || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(k) < 0x80 || at(k) > 0xBF)
            return 0;
    return length;
}

// Three bytes are enough because the value comes from four hex digits and cannot pass 0xFFFF; the
// caller has already ruled out surrogates. 0xE9 becomes the bytes C3 A9.
void appendUtf8(std::string& out, unsigned value)
{
    if (value < 0x80)
        out += static_cast<char>(value);
    else if (value < 0x800)
    {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Well-formed UTF-8 whose \u escapes name no surrogate: every character
// maps one to one onto UTF-16 and back and an escape never pairs with a
// neighbour, so unescaping the bytes gives what the UTF-16 route gives.
// False, with `out` undefined, for anything else.
bool decodeUtf8Direct(const char* raw, std::size_t n, std::string& out)
{
    out.clear();
    // Start of the raw run not yet copied. Plain text and UTF-8 sequences only move i; the run is
    // appended in one piece when an escape interrupts it, or at the end.
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < n)
    {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c >= 0x80)
        {
            const std::size_t length = utf8Sequence(raw, i, n);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        // A backslash as the very last byte has nothing to escape and stays as text.
        if (c != '\\' || i + 1 == n)
        {
            ++i;
            continue;
        }
        const char next = raw[i + 1];
        const char produced = simpleEscape(next);
        if (produced != 0)
        {
            out.append(raw + copied, i - copied);
            out += produced;
            i += 2;
            copied = i;
            continue;
        }
        if (next != 'u')
        {
            // Not an escape: the backslash stays, the next byte is read as text.
            ++i;
            continue;
        }
        unsigned value = 0;
        std::size_t k = 0;
        for (; k < 4 && i + 2 + k < n; ++k)
        {
            const int d = hexDigit(static_cast<unsigned char>(raw[i + 2 + k]));
            if (d < 0)
                break;
            value = value * 16 + static_cast<unsigned>(d);
        }
        // Cut short or followed by a non-hex character: the backslash stays as text, just as in
        // unescape.
        if (k < 4)
        {
            ++i;
            continue;
        }
        if (value >= 0xD800 && value <= 0xDFFF)
            return false;
        out.append(raw + copied, i - copied);
        appendUtf8(out, value);
        i += 6;
        copied = i;
    }
    out.append(raw + copied, n - copied);
    return true;
}

} // namespace

namespace details
{

// The slower route, through UTF-16 and back. An exception from the conversion turns into a fixed
// text, so one bad string does not stop the whole walk.
void decodeStringByUtf16(const char* raw, std::size_t n, std::string& out)
{
    try
    {
        out = experimental::utf16_to_utf8(unescape(experimental::utf8_to_utf16(std::string(raw, n))));
    }
    catch (const std::exception&)
    {
        out = "UNICODE_CONVERT_ERROR";
    }
}

void decodeString(const char* raw, std::size_t n, std::string& out)
{
    // The fast route may leave a partial result behind when it gives up; the second one assigns
    // out afresh.
    if (!decodeUtf8Direct(raw, n, out))
        decodeStringByUtf16(raw, n, out);
}

} // namespace details

namespace
{

using details::decodeString;

struct Frame
{
    int token;     // index of the container token
    int remaining; // tokens from the container to the end of the array
    int steps;     // child walks: two per object member (key, value), one per array element
    // Index of the child walk in progress; in an object, even steps are keys and odd steps are
    // values.
    int step;
    int consumed; // tokens consumed by the children so far
    bool object;
};

} // namespace

struct ParserBase::Impl
{
    jsmn_parser parser{};
    std::vector<jsmntok_t> tokens;
    // The walk keeps its own stack so deeply nested input cannot exhaust the
    // thread's stack.
    std::vector<Frame> frames;
    // Holds the text of the current scalar and is overwritten by the next one, so a handler that
    // wants to keep the text must copy it.
    std::string buffer;
};

ParserBase::ParserBase() : impl_(new Impl) {}

ParserBase::~ParserBase() = default;

bool ParserBase::parse(const std::string& text)
{
    return parse(text.data(), static_cast<int>(text.size()));
}

// Returns false for null, empty or malformed text. Both jsmn passes come before the walk, so no
// handler has been called in that case.
bool ParserBase::parse(const char* text, int length)
{
    if (text == nullptr || length <= 0)
        return false;
    Impl& d = *impl_;
    const auto size = static_cast<std::size_t>(length);

    jsmn_init(&d.parser);
    // Without a token array jsmn only counts, so the array can be given its exact size. Zero
    // tokens, as from blanks alone, also counts as failure.
    const int count = jsmn_parse(&d.parser, text, size, nullptr, 0);
    if (count <= 0)
        return false;

    // Swapping with a new vector also frees the storage of an earlier, larger parse, which assign
    // would keep.
    std::vector<jsmntok_t>(static_cast<std::size_t>(count), jsmntok_t{}).swap(d.tokens);
    // The counting pass moved the parser to the end of the text, so it has to start over.
    jsmn_init(&d.parser);
    if (jsmn_parse(&d.parser, text, size, d.tokens.data(), static_cast<unsigned>(count)) < 0)
        return false;

    walk(text, static_cast<int>(d.parser.toknext));
    return true;
}

// Walks the first token's subtree. A subtree walk given `remaining` tokens
// never reads at or past that bound; with none left it consumes nothing.
void ParserBase::walk(const char* text, int produced)
{
    Impl& d = *impl_;
    // Frames can be left over if a handler threw during an earlier walk.
    d.frames.clear();

    // Reports a scalar, or opens a container frame; returns the tokens a
    // scalar consumed, or -1 when a frame was pushed.
    auto begin = [&](int index, int remaining) -> int
    {
        if (remaining <= 0)
            return 0;
        const jsmntok_t& t = d.tokens[static_cast<std::size_t>(index)];
        switch (t.type)
        {
        case JSMN_PRIMITIVE:
            // Numbers, true, false and null are passed on as written; only strings need decoding.
            d.buffer.assign(text + t.start, static_cast<std::size_t>(t.end - t.start));
            onPrimitive(d.buffer);
            return 1;
        case JSMN_STRING:
            decodeString(text + t.start, static_cast<std::size_t>(t.end - t.start), d.buffer);
            onString(d.buffer);
            return 1;
        case JSMN_OBJECT:
            onStartObject(t.start, t.end);
            // jsmn counts an object's size in members, and each member is a key walk and a value
            // walk: two members make four steps.
            d.frames.push_back(Frame{index, remaining, 2 * t.size, 0, 0, true});
            return -1;
        case JSMN_ARRAY:
            onStartArray();
            d.frames.push_back(Frame{index, remaining, t.size, 0, 0, false});
            return -1;
        default:
            return 0;
        }
    };

    // Closes one child of the frame on top: adds its tokens, calls the matching end handler and
    // moves to the next step. The handler is chosen by the step just finished, so the increment
    // comes last.
    auto childDone = [&](int consumed)
    {
        Frame& f = d.frames.back();
        f.consumed += consumed;
        if (!f.object)
            onEndArrayElement();
        else if (f.step % 2 == 0)
            onEndKey();
        else
            onEndValue();
        ++f.step;
    };

    // A lone scalar pushes no frame and is already reported, so there is nothing more to walk.
    if (begin(0, produced) >= 0)
        return;
    // Each turn either starts one child of the top frame or, when its steps are used up, closes
    // that frame.
    while (!d.frames.empty())
    {
        Frame& f = d.frames.back();
        if (f.step < f.steps)
        {
            if (!f.object)
                onStartArrayElement();
            else if (f.step % 2 == 0)
                onStartKey();
            else
                onStartValue();
            // For {"a":[1,2]} there are five tokens. The key is token 0 + 1 + 0 = 1 and the array
            // is token 0 + 1 + 1 = 2, with 5 - 1 - 1 = 3 tokens left. A push inside begin may move
            // the stack's storage, so top is not used after that call.
            const Frame& top = d.frames.back();
            const int consumed = begin(top.token + 1 + top.consumed, top.remaining - 1 - top.consumed);
            if (consumed >= 0)
                childDone(consumed);
            // No count means a container was opened. Its own children come first, and the parent's
            // step is closed when that frame is popped.
            continue;
        }
        // Copied out before the pop, which ends the life of f. The array [1,2] counts 1 + 2 = 3
        // tokens, itself included.
        const int consumed = 1 + f.consumed;
        const bool object = f.object;
        d.frames.pop_back();
        if (object)
            onEndObject();
        else
            onEndArray();
        // The container was itself a child, so its parent's step ends now, after the container's
        // own end handler.
        if (!d.frames.empty())
            childDone(consumed);
    }
}

// The outermost value is named "root", and index -1 means that no array is open. The lone "." is
// the prefix until an object opens, so a scalar on its own is reported as ".root".
ParserSax::ParserSax(bool withIndex) : withIndex_(withIndex), current_("root", -1), prefix_(".")
{
    levels_.reserve(5);
    prefixSizes_.reserve(5);
    path_.reserve(20);
}

ParserSax::~ParserSax() = default;

void ParserSax::appendLevel(std::string& out, const Level& level) const
{
    out += level.first;
    if (withIndex_ && level.second >= 0)
    {
        out += '[';
        out += std::to_string(level.second);
        out += ']';
    }
}

// Joins the prefix of the open objects with the current name. For {"a":{"b":[7,8]}} the paths are
// "root.a.b[0]" and "root.a.b[1]", or "root.a.b" twice without indexes. The returned reference
// points to a shared buffer that the next call overwrites.
const std::string& ParserSax::key() const
{
    path_.assign(prefix_);
    appendLevel(path_, current_);
    return path_;
}

std::string ParserSax::index(const Level& level) const
{
    if (!withIndex_ || level.second < 0)
        return std::string();
    return "[" + std::to_string(level.second) + "]";
}

void ParserSax::reportScalar(const std::string& text, bool isString)
{
    // Keys arrive through the same handlers as values. While a key is open its text becomes the
    // current name, and nothing is reported.
    if (inKey_)
    {
        current_.first += text;
        return;
    }
    value_.text = text;
    value_.isString = isString;
    onElement(key(), value_);
}

void ParserSax::onPrimitive(const std::string& text)
{
    reportScalar(text, false);
}

void ParserSax::onString(const std::string& text)
{
    reportScalar(text, true);
}

void ParserSax::onStartObject(int, int)
{
    if (current_.first.empty())
        return;
    // Remembers the old length, so that closing the object can simply cut the prefix back.
    prefixSizes_.push_back(prefix_.size());
    // Drops the lone "." so that paths inside the outermost object begin with "root." and not
    // ".root.".
    if (levels_.empty())
        prefix_.clear();
    appendLevel(prefix_, current_);
    prefix_ += '.';
    // Member keys will overwrite the current name and index. The saved pair brings them back at
    // the end of the object, so an array of objects goes on counting: "root.b[0].a", then
    // "root.b[1].a".
    levels_.push_back(current_);
}

void ParserSax::onEndObject()
{
    if (levels_.empty())
        return;
    current_ = std::move(levels_.back());
    levels_.pop_back();
    prefix_.resize(prefixSizes_.back());
    prefixSizes_.pop_back();
    // The length saved for the outermost object belongs to the "." that was dropped, so the resize
    // leaves only "r" of "root."; the starting prefix is put back whole.
    if (levels_.empty())
        prefix_ = ".";
}

// Clears the name of the previous member, because reportScalar appends to it. A new member is not
// inside an array yet, hence the index -1.
void ParserSax::onStartKey()
{
    inKey_ = true;
    current_.first.clear();
    current_.second = -1;
}

void ParserSax::onEndKey()
{
    inKey_ = false;
}

void ParserSax::onStartArray()
{
    current_.second = 0;
}

void ParserSax::onEndArrayElement()
{
    // Runs after onEndObject has restored the saved pair, so it advances the array's index and not
    // that of the last member.
    ++current_.second;
}

void ParserSax::onEndArray()
{
    current_.second = -1;
}

// Paths depend on keys, objects and array positions alone, so these three calls need no work.
void ParserSax::onStartArrayElement() {}
void ParserSax::onStartValue() {}
void ParserSax::onEndValue() {}

// The string "null" in quotes is not null; only the bare word counts, in upper or lower case. The
// true and false tests follow the same rule.
bool JsonValue::isNull() const
{
    return !isString && equalsNoCase(text, "null");
}

bool JsonValue::isTrue() const
{
    return !isString && equalsNoCase(text, "true");
}

bool JsonValue::isFalse() const
{
    return !isString && equalsNoCase(text, "false");
}

// The whole text must convert: for int, "12x", "1.5" and an empty text give none, without an
// exception.
template <class T> boost::optional<T> numericValue(const std::string& text)
{
    T value;
    if (boost::conversion::try_lexical_convert(text, value))
        return value;
    return boost::none;
}

template <class T> T numericValue(const std::string& text, T fallback)
{
    T value;
    if (boost::conversion::try_lexical_convert(text, value))
        return value;
    return fallback;
}

// The template bodies are in this source file, so other files can link only to the types listed
// here; a new type needs a line for each of the two forms.
template boost::optional<int> numericValue<int>(const std::string&);
template boost::optional<long long> numericValue<long long>(const std::string&);
template boost::optional<double> numericValue<double>(const std::string&);
template boost::optional<unsigned int> numericValue<unsigned int>(const std::string&);
template int numericValue<int>(const std::string&, int);
template long long numericValue<long long>(const std::string&, long long);
template double numericValue<double>(const std::string&, double);
template unsigned int numericValue<unsigned int>(const std::string&, unsigned int);

// Accepts "1" and "0" exactly, and the words in any case. Other text, such as "2" or "yes", gives
// none rather than false.
boost::optional<bool> boolValue(const std::string& text)
{
    if (text == "1" || equalsNoCase(text, "true"))
        return true;
    if (text == "0" || equalsNoCase(text, "false"))
        return false;
    return boost::none;
}

// A missing text gives none, the same answer as a text that is no boolean.
boost::optional<bool> boolValue(const boost::optional<std::string>& text)
{
    if (!text)
        return boost::none;
    return boolValue(*text);
}

} // namespace jsmn
} // namespace velquor
