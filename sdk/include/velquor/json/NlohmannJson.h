#pragma once

// Tolerant accessors for nlohmann-json documents. A member counts as present
// when the value is an object holding a member of exactly that name (no path
// syntax) that is not null. Nothing here throws for missing, null or
// mistyped members; the fallback is returned instead.
//
// The templates are instantiated here for the common types; readers that get
// their own record types include "velquor/json/NlohmannJsonImpl.h".

#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <nlohmann/json_fwd.hpp>

#include <velquor/NestingDepth.h>

namespace velquor
{
namespace json
{

using JsonPointer = nlohmann::json_pointer<std::string>;

bool exists(const nlohmann::json& value, const std::string& key);
// False when the pointer does not resolve or resolves to null.
bool exists(const nlohmann::json& value, const JsonPointer& pointer);

// The member if it is a string, else the fallback (which must not be null).
std::string tryGet(const nlohmann::json& value, const std::string& key, const char* fallback);

// Instances: bool, std::string, int, double.
template <class T> T tryGet(const nlohmann::json& value, const std::string& key, const T& fallback);

// Sets the target when the member is present and converts; otherwise leaves
// it as it was. Instances: std::string, bool, int, unsigned int, long long,
// double.
template <class T>
void tryGet(const nlohmann::json& value, const std::string& key, boost::optional<T>& target);

// As tryGet, but a string member is also read as text with
// boost::lexical_cast. Instances: double, int, unsigned int.
template <class T>
T tryGetLexicalCast(const nlohmann::json& value, const std::string& key, const T& fallback);

// Throws the library's parse error (101, at the offending bracket) for a
// text nested deeper than limit; call it before the library parses text
// that the program did not write itself.
void checkDepth(const std::string& text, int limit = kMaxNestingDepth);

using Visitor = boost::function<bool(const std::string&, const nlohmann::json&)>;

// Depth first: object members in key order, array elements in order with an
// empty key. The visitor's true descends into that value before its next
// sibling. The value passed in is not visited itself.
void iterate_recursive(const nlohmann::json& value, const Visitor& visitor);

} // namespace json
} // namespace velquor
