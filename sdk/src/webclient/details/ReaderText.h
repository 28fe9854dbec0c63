#pragma once

// Helpers shared by the reply readers: locale-free name comparisons and the
// strict document parse with its nesting limit.

#include "velquor/instagram/Descriptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagram
{
namespace details
{

// Replies nested deeper than this are refused: the readers re-read carousel
// children and owners recursively and must not exhaust the thread's stack.
constexpr int kMaxReplyDepth = 256;

// ASCII letter case only: the names compared are Instagram's member names,
// and the user's locale (a Turkish one, say) must not change what matches.
bool equalsNoCase(const char* a, std::size_t aSize, const char* b, std::size_t bSize);
bool equalsNoCase(const std::string& a, const char* b);
bool endsWithNoCase(const std::string& text, const char* suffix);

// The whole name matches edge_[^"]*<tail>.
bool isEdgeEndingWith(const std::string& name, const char* tail);

// The kind of a post list told by its member name; false for a name that
// names none.
bool postListKind(const std::string& name, SearchPhotosType& kind);
bool isCommentList(const std::string& name);
// A list member's "page_info" replaces the paging record (count and ok end
// absent); its "count" is then taken with the library's conversion.
void readListPaging(const nlohmann::json& list, PageInfoDescription& pageInfo);

// Byte offset of the first bracket that opens a level deeper than the limit
// (brackets inside strings do not count); npos when there is none.
std::size_t tooDeepAt(const char* text, std::size_t size, int limit = kMaxReplyDepth);

// Throws the parse error the strict parse gives a text nested deeper than
// the limit.
void checkReplyDepth(const std::string& text);

// Strict parse (a UTF-8 byte-order mark is passed over, nothing but blanks
// may follow the value); throws the library's parse error, also for a text
// nested deeper than the limit.
nlohmann::json parseReply(const std::string& text);

// Parse error 114 at byte 0 naming the record.
[[noreturn]] void throwNotAnObject(const char* record);

// The JSON library's 32-bit conversion of a list's "count": a type error for
// anything but a number, and an out-of-range error for a number that does
// not fit instead of an undefined cast.
std::int32_t countValue(const nlohmann::json& value);

// The comment an activity item carries when it has a text: its id is the
// middle one of exactly three "_"-separated parts of the item's id.
CommentDescription activityComment(const std::string& itemId, const std::string& text,
                                   const boost::optional<UserDescription>& user);

} // namespace details
} // namespace instagram
} // namespace velquor
