#pragma once

// Reply texts as they may go into a log.

#include <string>

namespace velquor
{
namespace instagram
{

// The text with the values of secret fields (tokens, session ids, nonces,
// passwords, login codes; velquor::isSecretName) masked as "***".
std::string redactTokens(const std::string& text);

} // namespace instagram
} // namespace velquor
