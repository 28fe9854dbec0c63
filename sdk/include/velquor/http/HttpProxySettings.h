#pragma once

// The proxy record and its type.

#include <string>

namespace velquor
{
namespace http
{

// Stored as its decimal value in transport options and saved settings.
enum class ProxyType : int
{
    Direct = 0,
    Http = 1,
    Socks4 = 2,
    Socks5 = 3
};

struct HttpProxySettings
{
    ProxyType type = ProxyType::Direct;
    std::string address;
    // Port number or service name.
    std::string port = "http";
    // Passed on only when not empty, and the password with it.
    std::string user;
    std::string password;
    // A proxy is in effect only when enabled and an address is given.
    bool enabled = true;

    bool inEffect() const { return enabled && !address.empty(); }
};

} // namespace http
} // namespace velquor
