#pragma once

// Texts as they may go into a log or a dump.

#include <cstddef>
#include <string>

namespace velquor
{

// Most bytes of a text the program did not write itself that one log line
// or dump quotes.
constexpr std::size_t kLoggedTextLimit = 1000;

// The text as a log line may quote it: whole within the limit, else its
// first bytes (a UTF-8 character is never split) and " ... (<n> bytes)"
// with the full length.
std::string quoteForLog(const std::string& text, std::size_t limit = kLoggedTextLimit);

// The one rule for secret names: a field, member, form field or query
// parameter whose name holds "token", "secret", "nonce", "pass", "session",
// "code", "csrf" or "identifier" in any letter case carries a secret.
bool isSecretName(const std::string& name);

// The text with the values of secret names (above) masked as "***":
// JSON members ("access_token": "…"), form fields and query parameters
// (nonce=…), wherever they stand in the text.
std::string redactTokens(const std::string& text);

} // namespace velquor
