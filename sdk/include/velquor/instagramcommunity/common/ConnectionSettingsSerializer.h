#pragma once

// The stored text of HTTP connection settings: the proxy, the three time-outs
// and the redirect limit as one compact JSON object with sorted keys. The CA
// file, the connect-to map and the body limit are not part of it.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace http
{
class HttpConnectionSettings;
struct HttpProxySettings;
enum class ProxyType : int;

// "user" and "password" are written only with a non-empty user; "enabled"
// is true only with an address.
void to_json(nlohmann::json& json, const HttpProxySettings& proxy);
// Missing keys take the defaults "type" 0, "enabled" true, the rest "".
void from_json(const nlohmann::json& json, HttpProxySettings& proxy);
void to_json(nlohmann::json& json, const ProxyType& type);
void from_json(const nlohmann::json& json, ProxyType& type);
void to_json(nlohmann::json& json, const HttpConnectionSettings& settings);
// Overwrites the proxy, the time-outs and the redirect limit; every member
// is required.
void from_json(const nlohmann::json& json, HttpConnectionSettings& settings);

} // namespace http

namespace instagramcommunity
{

class ConnectionSettingsSerializer
{
public:
    static void serialize(std::string& text, const http::HttpConnectionSettings& settings);
    // Throws the JSON library's parse or type error for text it cannot use;
    // settings is then unchanged.
    static void deserialize(const std::string& text, http::HttpConnectionSettings& settings);
};

} // namespace instagramcommunity
} // namespace velquor
