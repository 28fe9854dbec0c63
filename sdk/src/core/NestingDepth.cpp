#include "velquor/NestingDepth.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velquor
{
namespace
{

constexpr std::size_t npos = std::string::npos;

bool startsWith(const char* text, std::size_t size, std::size_t at, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return size - at >= n && std::memcmp(text + at, prefix, n) == 0;
}

// The keyword of a declaration, in any case (parsers differ there).
bool startsWithWord(const char* text, std::size_t size, std::size_t at, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (size - at < n)
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::toupper(static_cast<unsigned char>(text[at + k])) != word[k])
            return false;
    return true;
}

// Offset just past the next terminator from `from`, or size when there is
// none (the parser then refuses the unterminated construct).
std::size_t skipPast(const char* text, std::size_t size, std::size_t from, const char* terminator)
{
    const std::size_t n = std::strlen(terminator);
    if (from >= size)
        return size;
    const char* end = text + size;
    const char* found = std::search(text + from, end, terminator, terminator + n);
    return found == end ? size : static_cast<std::size_t>(found - text) + n;
}

// Whether c belongs to a quoted value ("…" or '…', its quotes included),
// given the quote open before it, which it updates.
bool quoted(char c, char& open)
{
    if (open)
    {
        if (c == open)
            open = 0;
        return true;
    }
    if (c != '"' && c != '\'')
        return false;
    open = c;
    return true;
}

// Past the '>' that ends a tag; a '>' inside a quoted attribute value does
// not end it.
std::size_t skipTag(const char* text, std::size_t size, std::size_t from)
{
    char quote = 0;
    for (std::size_t i = from; i < size; ++i)
        if (!quoted(text[i], quote) && text[i] == '>')
            return i + 1;
    return size;
}

// Past a comment, CDATA section or processing instruction that starts at
// `at`, whose content no parser reads as markup; `at` itself when none does.
std::size_t skipUnparsed(const char* text, std::size_t size, std::size_t at)
{
    if (startsWith(text, size, at, "<!--"))
        return skipPast(text, size, at + 4, "-->");
    if (startsWith(text, size, at, "<![CDATA["))
        return skipPast(text, size, at + 9, "]]>");
    if (startsWith(text, size, at, "<?"))
        return skipPast(text, size, at + 2, "?>");
    return at;
}

// The next '<' from `from` that opens markup the parser reads (comments,
// CDATA sections and processing instructions passed over), or size.
std::size_t nextMarkup(const char* text, std::size_t size, std::size_t from)
{
    std::size_t i = from;
    while (i < size)
    {
        const void* open = std::memchr(text + i, '<', size - i);
        if (!open)
            return size;
        i = static_cast<std::size_t>(static_cast<const char*>(open) - text);
        const std::size_t past = skipUnparsed(text, size, i);
        if (past == i)
            return i;
        i = past;
    }
    return size;
}

// Past a declaration such as <!DOCTYPE …[ … ]>. Markup inside a quoted
// value of its internal subset is an entity's replacement text, whose
// references would nest elements this scan never sees: reported through
// `refused`.
std::size_t skipDeclaration(const char* text, std::size_t size, std::size_t from, std::size_t& refused)
{
    char quote = 0;
    int brackets = 0;
    for (std::size_t i = from; i < size; ++i)
    {
        const char c = text[i];
        if (quote && c == '<' && brackets > 0)
        {
            refused = i;
            return size;
        }
        if (quoted(c, quote))
            continue;
        if (brackets > 0 && startsWith(text, size, i, "<!--"))
        {
            i = skipPast(text, size, i + 4, "-->") - 1;
            continue;
        }
        switch (c)
        {
        case '[':
            ++brackets;
            break;
        case ']':
            if (brackets > 0)
                --brackets;
            break;
        case '>':
            if (brackets == 0)
                return i + 1;
            break;
        default:
            break;
        }
    }
    return size;
}

bool yamlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A quote opens a quoted scalar only where a scalar may start; inside a
// plain one ("don't") it is text, and reading it as a string would hide
// the brackets after it.
bool yamlScalarStart(const char* text, std::size_t at)
{
    if (at == 0)
        return true;
    const char before = text[at - 1];
    return yamlBlank(before) || before == '[' || before == '{' || before == ',';
}

} // namespace

std::size_t jsonTooDeepAt(const char* text, std::size_t size, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c)
        {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (++depth > limit)
                return i;
            break;
        case '}':
        case ']':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return npos;
}

std::size_t xmlTooDeepAt(const char* text, std::size_t size, int limit)
{
    if (const void* nul = std::memchr(text, 0, size))
        return static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    int depth = 0;
    for (std::size_t i = nextMarkup(text, size, 0); i < size; i = nextMarkup(text, size, i))
    {
        if (startsWith(text, size, i, "<!"))
        {
            std::size_t refused = npos;
            i = skipDeclaration(text, size, i + 2, refused);
            if (refused != npos)
                return refused;
        }
        else if (startsWith(text, size, i, "</"))
        {
            if (depth > 0)
                --depth;
            i = skipTag(text, size, i + 2);
        }
        else
        {
            const std::size_t start = i;
            i = skipTag(text, size, i + 1);
            const bool empty = i >= start + 3 && text[i - 1] == '>' && text[i - 2] == '/';
            if (!empty && ++depth > limit)
                return start;
        }
    }
    return npos;
}

std::size_t xmlDeclaresEntitiesAt(const char* text, std::size_t size)
{
    for (std::size_t i = nextMarkup(text, size, 0); i < size; i = nextMarkup(text, size, i))
    {
        if (startsWithWord(text, size, i, "<!ENTITY"))
            return i;
        else if (startsWithWord(text, size, i, "<!DOCTYPE"))
        {
            // Up to its end outside quoted identifiers; a '[' opens the
            // internal subset.
            const std::size_t start = i;
            char quote = 0;
            for (i += 9; i < size; ++i)
            {
                const char c = text[i];
                if (quote)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '[')
                    return start;
                else if (c == '>')
                    break;
            }
        }
        else
            ++i;
    }
    return npos;
}

std::string xmlRefusal(const char* text, std::size_t size, int limit)
{
    if (xmlDeclaresEntitiesAt(text, size) != npos)
        return "declares entities";
    if (xmlTooDeepAt(text, size, limit) != npos)
        return "nested too deep";
    return std::string();
}

std::size_t yamlTooDeepAt(const char* text, std::size_t size, int limit)
{
    int flow = 0;
    std::size_t i = 0;
    bool lineStart = true;
    while (i < size)
    {
        if (lineStart)
        {
            lineStart = false;
            const std::size_t line = i;
            std::size_t levels = 0;
            while (i < size && (text[i] == ' ' || text[i] == '\t'))
            {
                ++levels;
                ++i;
            }
            // "- - - x" and "? ? x" open a level per indicator on one line.
            while (i < size && (text[i] == '-' || text[i] == '?') &&
                   (i + 1 == size || yamlBlank(text[i + 1])))
            {
                ++levels;
                ++i;
                while (i < size && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
            }
            if (static_cast<std::size_t>(flow) + levels > static_cast<std::size_t>(limit))
                return line;
            continue;
        }
        const char c = text[i];
        switch (c)
        {
        case '\n':
            lineStart = true;
            break;
        case '#':
            if (i == 0 || yamlBlank(text[i - 1]))
            {
                const void* end = std::memchr(text + i, '\n', size - i);
                i = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : size;
                continue;
            }
            break;
        case '"':
            if (!yamlScalarStart(text, i))
                break;
            for (++i; i < size && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            break;
        case '\'':
            if (!yamlScalarStart(text, i))
                break;
            // '' inside a single-quoted scalar is a quote, which this reads
            // as the end and a new start: the same thing.
            for (++i; i < size && text[i] != '\''; ++i)
            {
            }
            break;
        case '[':
        case '{':
            if (++flow > limit)
                return i;
            break;
        case ']':
        case '}':
            if (flow > 0)
                --flow;
            break;
        default:
            break;
        }
        ++i;
    }
    return npos;
}

} // namespace velquor
