#pragma once

// Depth gates for text the program did not write itself. The JSON, XML and
// YAML libraries behind the readers parse nested values recursively, so a
// document nested a hundred thousand levels deep exhausts the thread's
// stack; each reader asks its format's gate first and refuses such a text
// as malformed. The scans are linear and cheap next to any parse.

#include <cstddef>
#include <string>

namespace velquor
{

// Far above any real document: feeds, replies and models use a few dozen.
constexpr int kMaxNestingDepth = 512;

// Each returns the byte offset at which the text goes deeper than limit, or
// npos when it never does. Only what the format's parser would nest counts:
// brackets and tags inside strings, comments, CDATA sections, processing
// instructions and declarations do not. The scans do not check anything
// else; a malformed text that stays shallow passes to its parser.

// Objects and arrays, outside strings.
std::size_t jsonTooDeepAt(const char* text, std::size_t size, int limit = kMaxNestingDepth);
// Open elements. A NUL byte is reported as well: it has no place in a
// well-formed text in an ASCII-compatible encoding, and markup in any other
// encoding (UTF-16) could not be counted byte by byte.
std::size_t xmlTooDeepAt(const char* text, std::size_t size, int limit = kMaxNestingDepth);
// Flow collections plus, on every line, the block levels that line can
// open: its indentation and the sequence dashes that start it.
std::size_t yamlTooDeepAt(const char* text, std::size_t size, int limit = kMaxNestingDepth);

// A DOCTYPE with an internal subset, or an entity declaration anywhere in
// the markup (outside comments, CDATA sections and processing
// instructions): the offset where it starts, or npos. No feed or model needs
// one, and parsers pay dearly for them (QtXml's handling of many declared
// entities is quadratic; expanded ones multiply).
std::size_t xmlDeclaresEntitiesAt(const char* text, std::size_t size);

// The one gate of XML from outside: why the text is refused before any
// parser sees it ("nested too deep", "declares entities"), or empty.
std::string xmlRefusal(const char* text, std::size_t size, int limit = kMaxNestingDepth);
inline std::string xmlRefusal(const std::string& text, int limit = kMaxNestingDepth)
{
    return xmlRefusal(text.data(), text.size(), limit);
}

inline bool jsonTooDeep(const std::string& text, int limit = kMaxNestingDepth)
{
    return jsonTooDeepAt(text.data(), text.size(), limit) != std::string::npos;
}
inline bool xmlTooDeep(const std::string& text, int limit = kMaxNestingDepth)
{
    return xmlTooDeepAt(text.data(), text.size(), limit) != std::string::npos;
}
inline bool yamlTooDeep(const std::string& text, int limit = kMaxNestingDepth)
{
    return yamlTooDeepAt(text.data(), text.size(), limit) != std::string::npos;
}

} // namespace velquor
