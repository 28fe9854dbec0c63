/*
 * Checks how HTTP connection settings turn into JSON text and back, first through the serializer
 * alone and then through a Core that keeps the text as its "connection" meta value. In the Core
 * tests a proxy change on the current settings object is what causes the storing, and
 * loadHttpSettings reads the value back after a restart. A private key set on the Core decides
 * which form is written and expected: encrypted with a key, plain JSON without one. The key
 * therefore has to be set before the proxy change or the load it is meant for.
 */
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/core/Core.h>

#include "CoreTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using http::HttpConnectionSettings;
using http::HttpProxySettings;
using http::ProxyType;

// Compared as exact text, so the alphabetical key order and the absence of spaces matter. The
// redirects value is -1 written as an unsigned 32-bit number: 2^32 - 1 = 4294967295. No user or
// password key appears when there is no user.
const char kFresh[] = R"({"proxy":{"address":"","enabled":false,"port":"http","type":0},)"
                      R"("redirects":4294967295,"timeouts":{"limiter":100,"open":30000,"read":30000}})";

// The string starts non-empty so that a serializer that appended to its output, instead of
// replacing it, would fail every comparison made through this helper.
std::string serialized(const HttpConnectionSettings& settings)
{
    std::string text = "previous";
    ConnectionSettingsSerializer::serialize(text, settings);
    return text;
}

// The enabled argument is only the wish: with an empty address the proxy is still written as not
// enabled.
HttpProxySettings proxy(ProxyType type, const std::string& address, const std::string& port,
                        const std::string& user, const std::string& password, bool enabled = true)
{
    HttpProxySettings p;
    p.type = type;
    p.address = address;
    p.port = port;
    p.user = user;
    p.password = password;
    p.enabled = enabled;
    return p;
}

TEST(ConnectionSettingsSerializer, FreshRecordAndBack)
{
    const HttpConnectionSettings fresh;
    EXPECT_EQ(kFresh, serialized(fresh));

    HttpConnectionSettings read;
    // A fresh object already holds 30000, so the field is changed first; otherwise the check below
    // would pass even if nothing were read.
    read.openTimeout = 1;
    ConnectionSettingsSerializer::deserialize(kFresh, read);
    EXPECT_FALSE(read.proxy().enabled);
    EXPECT_EQ("http", read.proxy().port);
    EXPECT_EQ(30000, read.openTimeout);
    EXPECT_EQ(30000, read.readTimeout);
    EXPECT_EQ(100, read.limiterTimeout);
    EXPECT_EQ(-1, read.maxRedirects);
    // The values that are not stored stay as they were.
    HttpConnectionSettings withCa;
    withCa.caFile = "/etc/ca.pem";
    // The three bytes in front are a UTF-8 byte order mark, which the reader has to accept before
    // the opening brace.
    ConnectionSettingsSerializer::deserialize(std::string("\xEF\xBB\xBF") + kFresh, withCa);
    EXPECT_EQ("/etc/ca.pem", withCa.caFile);
}

TEST(ConnectionSettingsSerializer, ProxyRules)
{
    struct Case
    {
        const char* name;
        HttpProxySettings proxy;
        const char* text;
    };
    // Credentials are written only when there is a user, so a password alone is dropped. The
    // enabled flag is written as false when the address is empty, even though the proxy was set as
    // enabled.
    const Case cases[] = {
        {"user and password", proxy(ProxyType::Socks5, "10.0.0.1", "1080", "ann", "pw"),
         R"({"address":"10.0.0.1","enabled":true,"password":"pw","port":"1080","type":3,"user":"ann"})"},
        {"password without user", proxy(ProxyType::Http, "10.0.0.1", "8080", "", "pw"),
         R"({"address":"10.0.0.1","enabled":true,"port":"8080","type":1})"},
        {"enabled without address", proxy(ProxyType::Http, "", "8080", "", ""),
         R"({"address":"","enabled":false,"port":"8080","type":1})"},
        {"disabled", proxy(ProxyType::Socks4, "h", "1", "", "", false),
         R"({"address":"h","enabled":false,"port":"1","type":2})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HttpConnectionSettings settings;
        settings.setProxy(c.proxy);
        settings.openTimeout = 5000;
        settings.maxRedirects = 3;
        // Comparing parsed objects ignores key order but still fails on an extra key, so a
        // password that should have been left out is noticed.
        const nlohmann::json json = nlohmann::json::parse(serialized(settings));
        EXPECT_EQ(nlohmann::json::parse(c.text), json["proxy"]);
        EXPECT_EQ(3, json["redirects"]);
        EXPECT_EQ(5000, json["timeouts"]["open"]);

        HttpConnectionSettings back;
        ConnectionSettingsSerializer::deserialize(serialized(settings), back);
        EXPECT_EQ(c.proxy.type, back.proxy().type);
        EXPECT_EQ(c.proxy.address, back.proxy().address);
        EXPECT_EQ(c.proxy.port, back.proxy().port);
        EXPECT_EQ(c.proxy.user, back.proxy().user);
        // A password without a user does not survive the round trip: "pw" with user "" comes back
        // as "".
        EXPECT_EQ(c.proxy.user.empty() ? "" : c.proxy.password, back.proxy().password);
        // What comes back is the effective state, not the flag that was set: the row without an
        // address goes in as true and returns as false.
        EXPECT_EQ(c.proxy.inEffect(), back.proxy().enabled);
        EXPECT_EQ(5000, back.openTimeout);
        EXPECT_EQ(3, back.maxRedirects);
    }
}

TEST(ConnectionSettingsSerializer, ReadingDefaultsAndErrors)
{
    // An empty proxy object replaces the proxy as a whole instead of merging into it: the port
    // becomes "" although a fresh object has "http", and a missing enabled key reads as true.
    HttpConnectionSettings empty;
    ConnectionSettingsSerializer::deserialize(
        R"({"proxy":{},"redirects":4294967295,"timeouts":{"limiter":1,"open":2,"read":3}})", empty);
    EXPECT_EQ(ProxyType::Direct, empty.proxy().type);
    EXPECT_TRUE(empty.proxy().enabled);
    EXPECT_EQ("", empty.proxy().address);
    EXPECT_EQ("", empty.proxy().port);
    EXPECT_EQ(-1, empty.maxRedirects);
    EXPECT_EQ(2, empty.openTimeout);

    // The proxy must be an object, its type a number, and redirects and all three timeouts must be
    // present with the right type. The last text is a complete record followed by a second value,
    // which is refused as well.
    const char* const bad[] = {
        "",
        "not json",
        R"({"proxy":5,"redirects":1,"timeouts":{"limiter":1,"open":2,"read":3}})",
        R"({"proxy":null,"redirects":1,"timeouts":{"limiter":1,"open":2,"read":3}})",
        R"({"proxy":{"type":"http"},"redirects":1,"timeouts":{"limiter":1,"open":2,"read":3}})",
        R"({"proxy":{},"timeouts":{"limiter":1,"open":2,"read":3}})",
        R"({"proxy":{},"redirects":1,"timeouts":{"open":2,"read":3}})",
        R"({"proxy":{},"redirects":1})",
        R"({"proxy":{},"redirects":"1","timeouts":{"limiter":1,"open":2,"read":3}})",
        R"({"proxy":{},"redirects":1,"timeouts":{"limiter":1,"open":2,"read":3}} {})",
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        HttpConnectionSettings settings;
        settings.setProxy(proxy(ProxyType::Http, "kept", "1", "", ""));
        EXPECT_THROW(ConnectionSettingsSerializer::deserialize(text, settings), nlohmann::json::exception);
        // Reading is all or nothing. In the texts where only redirects or a timeout is wrong, the
        // proxy part is readable, yet neither it nor the open timeout of 2 may reach the settings
        // before the error is thrown.
        EXPECT_EQ("kept", settings.proxy().address);
        EXPECT_EQ(30000, settings.openTimeout);
    }
}

class StoredConnectionTest : public ::testing::Test
{
protected:
    // Asks the Core for its settings object on each call, because a load or a reset puts a new
    // object in place and a pointer kept from earlier would change the old one.
    void setProxy(const HttpProxySettings& p)
    {
        fixture.core->getHttpContext().connectionSettings()->setProxy(p);
    }
    HttpProxySettings currentProxy() { return fixture.core->getHttpContext().connectionSettings()->proxy(); }

    test::CoreFixture fixture;
    // Kept as text so that one test can give the same key to the Core before and after a restart,
    // and to a separate Cryptography object.
    std::string keyText = Cryptography::create()->genPrivateKey();
};

TEST_F(StoredConnectionTest, EncryptedWithKeyAndSurvivesARestart)
{
    // Comes before the proxy change, since that change is stored at once and without a key the
    // credentials would be left out.
    fixture.core->cryptography().setPrivateKey(keyText);
    fixture.core->getHttpContext().connectionSettings()->caFile = "/kept/ca.pem";
    setProxy(proxy(ProxyType::Socks5, "127.0.0.1", "1080", "ann", "secret"));
    fixture.stop();

    const std::string stored = fixture.meta("connection");
    ASSERT_FALSE(stored.empty());
    // An encrypted value begins with '2', whereas plain JSON would begin with '{'.
    EXPECT_EQ('2', stored[0]);
    EXPECT_EQ(std::string::npos, stored.find("secret"));

    fixture.restart();
    fixture.core->cryptography().setPrivateKey(keyText);
    // The CA file is not part of the stored record, so it is set again by hand. The load replaces
    // the settings object and has to carry this value over to the new one.
    fixture.core->getHttpContext().connectionSettings()->caFile = "/kept/ca.pem";
    fixture.core->loadHttpSettings();
    EXPECT_EQ("127.0.0.1", currentProxy().address);
    EXPECT_EQ("secret", currentProxy().password);
    EXPECT_EQ(ProxyType::Socks5, currentProxy().type);
    EXPECT_EQ("/kept/ca.pem", fixture.core->getHttpContext().connectionSettings()->caFile);
    EXPECT_EQ(0, fixture.logCount("Decode application connection settings error"));
}

TEST_F(StoredConnectionTest, ProxyChangeIsStoredAtOnce)
{
    fixture.core->cryptography().setPrivateKey(keyText);
    setProxy(proxy(ProxyType::Http, "10.1.1.1", "3128", "", ""));
    // No dispose: the session may end with a signal.
    auto crypto = Cryptography::create();
    // A second object with the same key decodes the value straight from the database while the
    // Core is still running.
    crypto->setPrivateKey(keyText);
    EXPECT_NE(std::string::npos, crypto->decodeString(fixture.meta("connection")).find("10.1.1.1"));

    // After a load or a reset the settings object is a new one; it is
    // watched too.
    const std::pair<const char*, std::function<void()>> replacements[] = {
        {"10.2.2.2", [&] { fixture.core->loadHttpSettings(); }},
        {"10.3.3.3", [&] { fixture.core->resetHttpSettings(); }},
    };
    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE(replacement.first);
        const auto before = fixture.core->getHttpContext().connectionSettings();
        replacement.second();
        // Without a new object the next proxy change would only test the watch on the old one
        // again.
        ASSERT_NE(before, fixture.core->getHttpContext().connectionSettings());
        setProxy(proxy(ProxyType::Http, replacement.first, "3128", "", ""));
        EXPECT_NE(std::string::npos,
                  crypto->decodeString(fixture.meta("connection")).find(replacement.first));
    }
}

TEST_F(StoredConnectionTest, WithoutKeyNoSecretIsStored)
{
    setProxy(proxy(ProxyType::Http, "10.0.0.9", "3128", "ann", "secret"));
    // The second change differs only in its port. The stored text must show 3129, and the warning
    // about the credentials must be logged once, not once per change.
    setProxy(proxy(ProxyType::Http, "10.0.0.9", "3129", "ann", "secret"));
    fixture.stop();
    const std::string stored = fixture.meta("connection");
    EXPECT_EQ(R"({"proxy":{"address":"10.0.0.9","enabled":true,"port":"3129","type":1},)"
              R"("redirects":4294967295,"timeouts":{"limiter":100,"open":30000,"read":30000}})",
              stored);
    EXPECT_EQ(1, fixture.logCount("the proxy's user and password are not stored")) << fixture.logText();

    // Read back without a key: the proxy without its credentials.
    fixture.restart();
    fixture.core->loadHttpSettings();
    EXPECT_EQ("10.0.0.9", currentProxy().address);
    EXPECT_EQ("", currentProxy().user);
}

TEST_F(StoredConnectionTest, UnreadableOrEmptyValuesLeaveTheSettings)
{
    // Nothing stored yet: nothing changes, nothing is logged.
    fixture.core->loadHttpSettings();
    EXPECT_EQ(0, fixture.logCount("loadHttpSettings"));

    // Stored in plain, read with a key: logged, the settings stay.
    setProxy(proxy(ProxyType::Http, "10.0.0.5", "3128", "", ""));
    fixture.restart();
    fixture.core->cryptography().setPrivateKey(keyText);
    fixture.core->loadHttpSettings();
    EXPECT_EQ(1, fixture.logCount("Decode application connection settings error")) << fixture.logText();
    // The restarted Core began with fresh settings, so an empty address means that the failed load
    // applied nothing.
    EXPECT_EQ("", currentProxy().address);

    // Stored under one key, read under another.
    setProxy(proxy(ProxyType::Http, "10.0.0.6", "3128", "", ""));
    fixture.restart();
    fixture.core->cryptography().setPrivateKey(Cryptography::create()->genPrivateKey());
    fixture.core->loadHttpSettings();
    // The count runs on across restarts: one error from the plain value above and one from the
    // wrong key.
    EXPECT_EQ(2, fixture.logCount("Decode application connection settings error")) << fixture.logText();
    EXPECT_EQ("", currentProxy().address);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
