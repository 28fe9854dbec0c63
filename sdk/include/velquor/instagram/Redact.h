#pragma once

// Reply texts as they may go into a log.

#include <string>

namespace velquor
{
namespace instagram
{

// The text with the values of token-like fields (CSRF token, session id,
// codes, identifiers, passwords) masked as "***".
std::string redactTokens(const std::string& text);

} // namespace instagram
} // namespace velquor
