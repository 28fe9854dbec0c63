#pragma once

// Texts as they may go into a log or a dump.

#include <string>

namespace velquor
{

// The text with the values of token-like fields (CSRF token, session id,
// codes, identifiers, passwords) masked as "***".
std::string redactTokens(const std::string& text);

} // namespace velquor
