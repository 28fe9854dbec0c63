/*
 * Checks the defaults of the connection settings, what a copy takes over, and that settings may be
 * written on one thread while another reads or copies them. The proxy is read and replaced as one
 * record, and replacing it calls the listeners of that object alone. The other fields stand by
 * themselves, so a concurrent copy may mix old and new fields but finds each one whole. The
 * threaded tests write two known values in turn and let the other thread check that it sees
 * nothing else.
 */
#include "velquor/http/HttpConnectionSettings.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velquor
{
namespace http
{
namespace
{

HttpProxySettings socks5Proxy()
{
    HttpProxySettings proxy;
    proxy.type = ProxyType::Socks5;
    proxy.address = "127.0.0.1";
    proxy.port = "1080";
    proxy.user = "user";
    proxy.password = "secret";
    proxy.enabled = false;
    return proxy;
}

// Compares field by field, so a failure names the field that differs.
void expectSameProxy(const HttpProxySettings& a, const HttpProxySettings& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.enabled, b.enabled);
}

TEST(HttpConnectionSettings, Defaults)
{
    const HttpConnectionSettings settings;
    EXPECT_EQ(settings.openTimeout, 30000);
    EXPECT_EQ(settings.readTimeout, 30000);
    EXPECT_EQ(settings.limiterTimeout, 100);
    EXPECT_EQ(settings.maxRedirects, -1);
    EXPECT_EQ(settings.maxBodySize, 64u * 1024 * 1024);
    const HttpProxySettings proxy = settings.proxy();
    EXPECT_EQ(proxy.type, ProxyType::Direct);
    EXPECT_EQ(proxy.address, "");
    EXPECT_EQ(proxy.port, "http");
    EXPECT_EQ(proxy.user, "");
    EXPECT_EQ(proxy.password, "");
    EXPECT_TRUE(proxy.enabled);
    // Pins the numeric values of the enumerators, so reordering them fails here.
    EXPECT_EQ(static_cast<int>(ProxyType::Http), 1);
    EXPECT_EQ(static_cast<int>(ProxyType::Socks4), 2);
    EXPECT_EQ(static_cast<int>(ProxyType::Socks5), 3);
}

TEST(HttpConnectionSettings, SetProxyNotifiesOnlyTheObjectsOwnListeners)
{
    HttpConnectionSettings source;
    source.openTimeout = 1;
    source.readTimeout = 2;
    source.limiterTimeout = 3;
    source.maxRedirects = 4;
    source.maxBodySize = 5;
    std::vector<HttpProxySettings> sourceSeen;
    source.proxyChanged.connect([&](const HttpProxySettings& p) { sourceSeen.push_back(p); });

    // The copy takes the values but not the listeners; otherwise setting the copy's proxy would
    // call back into the source's owner.
    HttpConnectionSettings copy(source);
    EXPECT_EQ(copy.openTimeout, 1);
    EXPECT_EQ(copy.readTimeout, 2);
    EXPECT_EQ(copy.limiterTimeout, 3);
    EXPECT_EQ(copy.maxRedirects, 4);
    EXPECT_EQ(copy.maxBodySize, 5u);
    EXPECT_TRUE(copy.proxyChanged.empty());

    copy.setProxy(socks5Proxy());
    EXPECT_TRUE(sourceSeen.empty());
    expectSameProxy(copy.proxy(), socks5Proxy());
    // The source still has its default proxy, so the two objects share no proxy record.
    expectSameProxy(source.proxy(), HttpProxySettings());

    source.setProxy(socks5Proxy());
    ASSERT_EQ(sourceSeen.size(), 1u);
    expectSameProxy(sourceSeen.front(), socks5Proxy());
    expectSameProxy(source.proxy(), socks5Proxy());
}

TEST(HttpConnectionSettings, ProxyMayBeReplacedWhileAnotherThreadReadsIt)
{
    HttpConnectionSettings settings;
    std::atomic<bool> stop(false);
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                // Takes one snapshot and checks its fields together; calling proxy() anew for each
                // field could meet two different records.
                const HttpProxySettings p = settings.proxy();
                // Either record, never a mix of both.
                ASSERT_TRUE((p.address.empty() && p.port == "http") ||
                            (p.address == "127.0.0.1" && p.port == "1080"));
            }
        });
    // Even rounds set the SOCKS5 record and odd rounds the defaults: i = 0 writes port 1080, i = 1
    // writes "http" again.
    for (int i = 0; i < 2000; ++i)
        settings.setProxy(i % 2 ? HttpProxySettings() : socks5Proxy());
    stop = true;
    reader.join();
}

TEST(HttpConnectionSettings, EveryFieldMayBeChangedWhileATransferCopiesThem)
{
    // The user interface writes while a transfer thread copies; each copy
    // holds, field by field, one value or the other, never a torn one.
    HttpConnectionSettings settings;
    // The same single entry that the writer adds in odd rounds, so a copied map is either empty or
    // equal to this one.
    const std::map<std::string, std::string> route{{"www.instagram.test", "127.0.0.1:4443"}};
    std::atomic<bool> stop(false);
    std::atomic<int> copies(0);
    std::thread transfer(
        [&]
        {
            while (!stop || copies == 0)
            {
                const HttpConnectionSettings copy(settings);
                // Converted to plain values first, so the checks below work on an ordinary string
                // and map.
                const std::string ca = copy.caFile;
                const std::map<std::string, std::string> to = copy.connectTo;
                // Each field is checked alone because the writer changes them one after another: a
                // copy with an open timeout of 700 and a read timeout still at 30000 is valid.
                ASSERT_TRUE(copy.openTimeout == 30000 || copy.openTimeout == 700);
                ASSERT_TRUE(copy.readTimeout == 30000 || copy.readTimeout == 900);
                ASSERT_TRUE(copy.maxRedirects == -1 || copy.maxRedirects == 5);
                ASSERT_TRUE(copy.maxBodySize == 64u * 1024 * 1024 || copy.maxBodySize == 1024u);
                ASSERT_TRUE(ca.empty() || ca == "/etc/velquor/extra-ca.pem") << ca;
                ASSERT_TRUE(to.empty() || to == route);
                ++copies;
            }
        });
    // Runs at least 2000 rounds and goes on until 100 copies were made, so the writes overlap with
    // copying even if the other thread starts late.
    for (int i = 0; i < 2000 || copies < 100; ++i)
    {
        const bool odd = i % 2 != 0;
        settings.openTimeout = odd ? 700 : 30000;
        settings.readTimeout = odd ? 900 : 30000;
        settings.maxRedirects = odd ? 5 : -1;
        settings.maxBodySize = odd ? 1024u : 64u * 1024 * 1024;
        settings.caFile = odd ? "/etc/velquor/extra-ca.pem" : "";
        if (odd)
            settings.connectTo["www.instagram.test"] = "127.0.0.1:4443";
        else
            settings.connectTo.clear();
    }
    stop = true;
    transfer.join();

    settings.caFile = "/etc/velquor/ca.pem";
    EXPECT_EQ(settings.caFile, std::string("/etc/velquor/ca.pem"));
    settings.connectTo.clear();
    settings.connectTo["a.test"] = "127.0.0.1:1";
    settings.connectTo["b.test"] = "127.0.0.1:2";
    EXPECT_EQ(settings.connectTo.get().size(), 2u);
    // Taken while both entries are present. The copy must have a map of its own, since clearing
    // the source's map next must leave "b.test" in it.
    const HttpConnectionSettings copy(settings);
    settings.connectTo.clear();
    EXPECT_EQ(copy.connectTo.get().at("b.test"), "127.0.0.1:2");
}

} // namespace
} // namespace http
} // namespace velquor
