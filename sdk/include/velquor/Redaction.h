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

// The one rule for secret names (fields, members, form fields, query
// parameters, headers), in any letter case: the exact names of secrets
// ("csrf", "nonce", "identifier", "two_factor_identifier", "auth_code",
// "two_factor_code", "security_code", "verification_code",
// "verificationCode"), names ending in "token", "password" or "secret", and
// names beginning with "session". Names that merely hold such a word, "code"
// or "id" (status_code, error_code, shortcode, passage) stay readable.
bool isSecretName(const std::string& name);

// The text with the values of secret names (above) masked as "***":
// JSON members ("access_token": "…"), form fields and query parameters
// (nonce=…), wherever they stand in the text.
std::string redactTokens(const std::string& text);

} // namespace velquor
