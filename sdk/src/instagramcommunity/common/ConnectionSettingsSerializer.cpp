/*
 * Converts connection settings to JSON text and back. The to_json and from_json overloads sit in
 * the namespace of the types they convert, because nlohmann::json finds them by argument-dependent
 * lookup. Only the proxy, three timeouts and the redirect limit are stored; other settings, such
 * as maxBodySize, keep the value they had in the object being filled.
 */
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include <velquor/http/HttpConnectionSettings.h>

#include "common/details/JsonText.h"

namespace velquor
{
namespace http
{

void to_json(nlohmann::json& json, const HttpProxySettings& proxy)
{
    json = nlohmann::json::object();
    json["type"] = proxy.type;
    json["address"] = proxy.address;
    json["port"] = proxy.port;
    // Writes whether the proxy is in effect, not the raw flag, and from_json reads that answer
    // back as enabled.
    json["enabled"] = proxy.inEffect();
    // Without a user name the password is not written either, so it comes back empty.
    if (!proxy.user.empty())
    {
        json["user"] = proxy.user;
        json["password"] = proxy.password;
    }
}

void from_json(const nlohmann::json& json, HttpProxySettings& proxy)
{
    // Filled apart from the target, so a member of the wrong type throws and leaves proxy as it
    // was. Missing members take the defaults, but a port given as the number 8080 instead of the
    // text "8080" throws.
    HttpProxySettings read;
    read.type = json.value("type", ProxyType::Direct);
    read.enabled = json.value("enabled", true);
    read.address = json.value("address", std::string());
    read.port = json.value("port", std::string());
    read.user = json.value("user", std::string());
    read.password = json.value("password", std::string());
    proxy = read;
}

void to_json(nlohmann::json& json, const ProxyType& type)
{
    // Stored as a number, so renumbering the enum would change the meaning of text already saved.
    json = static_cast<int>(type);
}

void from_json(const nlohmann::json& json, ProxyType& type)
{
    type = static_cast<ProxyType>(json.get<int>());
}

void to_json(nlohmann::json& json, const HttpConnectionSettings& settings)
{
    json = nlohmann::json::object();
    json["proxy"] = settings.proxy();
    json["timeouts"] = {{"open", static_cast<std::uint32_t>(settings.openTimeout)},
                        {"read", static_cast<std::uint32_t>(settings.readTimeout)},
                        {"limiter", static_cast<std::uint32_t>(settings.limiterTimeout)}};
    json["redirects"] = static_cast<std::uint32_t>(settings.maxRedirects);
}

void from_json(const nlohmann::json& json, HttpConnectionSettings& settings)
{
    // value() throws a type error for a "proxy" that is not an object.
    const HttpProxySettings proxy = json.at("proxy").get<HttpProxySettings>();
    // at() throws when a member is missing: unlike the proxy's members, the timeouts and redirects
    // have no defaults.
    const nlohmann::json& timeouts = json.at("timeouts");
    const auto open = timeouts.at("open").get<std::uint32_t>();
    const auto read = timeouts.at("read").get<std::uint32_t>();
    const auto limiter = timeouts.at("limiter").get<std::uint32_t>();
    const auto redirects = json.at("redirects").get<std::uint32_t>();
    // Everything is read before anything is changed.
    settings.setProxy(proxy);
    // Undoes the unsigned cast made when writing: -1 is stored as 4294967295 and becomes -1 again
    // here.
    settings.openTimeout = static_cast<std::int32_t>(open);
    settings.readTimeout = static_cast<std::int32_t>(read);
    settings.limiterTimeout = static_cast<std::int32_t>(limiter);
    settings.maxRedirects = static_cast<std::int32_t>(redirects);
}

} // namespace http

namespace instagramcommunity
{

void ConnectionSettingsSerializer::serialize(std::string& text, const http::HttpConnectionSettings& settings)
{
    nlohmann::json json = settings;
    text = json.dump();
}

void ConnectionSettingsSerializer::deserialize(const std::string& text,
                                               http::HttpConnectionSettings& settings)
{
    // Fills the caller's object in place, so what the text does not carry survives.
    from_json(details::parseJsonText(text), settings);
}

} // namespace instagramcommunity
} // namespace velquor
