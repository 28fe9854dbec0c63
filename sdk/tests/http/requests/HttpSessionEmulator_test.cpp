/*
 * Checks the session emulator as a cookie store keyed by host. Responses feed cookies in through
 * processResponse, and the tests read them back from a fresh request or from the Cookie header
 * that the free header function produces. The small helpers build such responses and jars and turn
 * the cookies of a request into a map, so a whole jar is compared at once. Tests that walk a table
 * share one session between the rows, so what was stored earlier stays visible later. The last
 * test runs two writers and a reader against one session.
 */
#include "velquor/http/HttpSessionEmulator.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velquor/http/HttpUtils.h"

namespace velquor
{
namespace http
{
namespace
{

// Sorted by name, so a comparison does not depend on the order in which a jar holds its cookies.
typedef std::map<std::string, std::string> CookieMap;

// A response as the performers build it: the cookies are the Set-Cookie
// values of the headers.
HttpSimpleResponse responseSetting(const std::string& url, const std::vector<std::string>& setCookies)
{
    HttpSimpleResponse response;
    response.url = url;
    for (const std::string& value : setCookies)
        response.headers.items.push_back({"Set-Cookie", value});
    response.cookies = ParseHttpCookies(response.headers);
    return response;
}

// The cookies the session adds to a fresh request for the URL.
CookieMap cookiesSentTo(HttpSessionEmulator& session, const std::string& url)
{
    HttpSimpleRequest request;
    request.url = url;
    session.updateRequest(request);
    return CookieMap(request.cookies.values.begin(), request.cookies.values.end());
}

HttpCookies jarOf(const CookieMap& cookies)
{
    HttpCookies jar;
    for (const auto& cookie : cookies)
        jar.SetCookie(cookie.first, cookie.second);
    return jar;
}

TEST(HttpSessionEmulator, CookiesAreSetRepeatedAndDeletedAcrossResponses)
{
    struct Step
    {
        const char* what;
        std::vector<std::string> setCookies;
        // The whole jar after the step, not just what the step changed.
        CookieMap expected;
    };
    // The rows run in order on one session, and each builds on what the rows before it left. "new
    // value" turns s=1 into s=2 and keeps t=a, which the next row still expects; "deleted and set
    // in one response" expects u=3 alone because s went one row earlier. Moving or removing a row
    // changes what the later ones must expect.
    const Step steps[] = {
        {"first cookies", {"s=1; Path=/; HttpOnly", "t=a; Secure;"}, {{"s", "1"}, {"t", "a"}}},
        {"same value again", {"s=1; Path=/"}, {{"s", "1"}, {"t", "a"}}},
        {"new value", {"s=2; Path=/"}, {{"s", "2"}, {"t", "a"}}},
        {"no Set-Cookie", {}, {{"s", "2"}, {"t", "a"}}},
        {"deleted by an empty value", {"t=; expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/"}, {{"s", "2"}}},
        {"deleting an absent cookie", {"gone=; Max-Age=0;"}, {{"s", "2"}}},
        {"deleted by a quoted empty value", {"s=\"\"; Max-Age=0;"}, {}},
        {"deleted and set in one response", {"u=; Max-Age=0;", "u=3;"}, {{"u", "3"}}},
        {"set again after deletion", {"s=4;"}, {{"s", "4"}, {"u", "3"}}},
    };

    const auto session = HttpSessionEmulator::create();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        // The cookies are set by /login and read back for /next, so the step also shows that they
        // belong to the host and not to the path.
        session->processResponse(responseSetting("https://api.example.test/login", step.setCookies));
        EXPECT_EQ(cookiesSentTo(*session, "https://api.example.test/next"), step.expected);
    }
}

TEST(HttpSessionEmulator, CookiesGoOnlyToTheHostThatSetThem)
{
    // One jar is seeded through create() and two come from responses, so the lookups below cover
    // both ways for a host to get cookies.
    const auto session = HttpSessionEmulator::create({{"seeded.example.test", jarOf({{"k", "v"}})}});
    session->processResponse(responseSetting("https://Host.example.test/a", {"s=1;"}));
    // Set over http on port 81 and expected below over https without a port: neither scheme nor
    // port is part of the key.
    session->processResponse(responseSetting("http://other.example.test:81/", {"t=2;"}));

    struct Case
    {
        const char* url;
        CookieMap expected;
    };
    // The key is the host exactly as spelled. Port, user info and query are ignored, so three
    // spellings of a URL on Host.example.test all get s=1. The lower-case host, the www subdomain
    // and the parent domain count as other hosts and get nothing, and so does text that is not a
    // URL.
    const Case cases[] = {
        {"https://Host.example.test/b?q=1", {{"s", "1"}}},
        {"http://Host.example.test:8080/", {{"s", "1"}}},
        {"https://user:pw@Host.example.test/", {{"s", "1"}}},
        {"https://www.Host.example.test/", {}},
        {"https://host.example.test/", {}},
        {"https://example.test/", {}},
        {"https://other.example.test/", {{"t", "2"}}},
        {"https://seeded.example.test/", {{"k", "v"}}},
        {"https://unknown.example.test/", {}},
        {"not a url", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cookiesSentTo(*session, c.url), c.expected);
    }
}

TEST(HttpSessionEmulator, TheJarWinsOverTheRequestsOwnCookies)
{
    const auto session = HttpSessionEmulator::create({{"h.test", jarOf({{"s", "1"}})}});
    HttpSimpleRequest request;
    request.url = "http://h.test/";
    request.cookies = jarOf({{"s", "0"}, {"own", "x"}});
    // The jar's s=1 replaces the request's s=0, while "own", which the jar does not know, stays as
    // it was.
    session->updateRequest(request);
    // The parentheses around the expected map are needed: the preprocessor would otherwise take
    // the commas inside the braces as separators of macro arguments.
    EXPECT_EQ(CookieMap(request.cookies.values.begin(), request.cookies.values.end()),
              (CookieMap{{"s", "1"}, {"own", "x"}}));
}

TEST(HttpSessionEmulator, UpdateHeadersJoinsTheHostsCookiesIntoTheCookieHeader)
{
    const auto session = HttpSessionEmulator::create({{"h.test", jarOf({{"s", "1"}})}});
    // A response without cookies leaves an empty jar for its host.
    session->processResponse(responseSetting("http://empty.test/", {}));

    struct Case
    {
        const char* what;
        // Held per row so that one row can pass a null pointer, which must leave the headers as
        // they are.
        HttpSessionEmulatorPtr emulator;
        const char* url;
        std::vector<HttpHeader> before;
        std::vector<HttpHeader> after;
    };
    const HttpHeader accept{"Accept", "*/*"};
    // Without a cookie header a new one goes to the end. An existing one is found whatever its
    // case and keeps its name and place: "a=b" becomes "a=b; s=1" under the lower-case name. When
    // there is nothing to send, no Cookie header appears at all.
    const Case cases[] = {
        {"appended", session, "https://h.test/x", {accept}, {accept, {"Cookie", "s=1"}}},
        {"joined to an existing cookie header",
         session,
         "https://h.test/x",
         {{"cookie", "a=b"}, accept},
         {{"cookie", "a=b; s=1"}, accept}},
        {"other host", session, "https://www.h.test/", {accept}, {accept}},
        {"empty jar", session, "http://empty.test/", {accept}, {accept}},
        {"no emulator", HttpSessionEmulatorPtr(), "https://h.test/x", {accept}, {accept}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HttpHeaders headers;
        headers.items = c.before;
        const HttpHeaders result = HttpSessionUpdateHeaders(c.emulator, c.url, headers);
        // Fatal on purpose, since the loop indexes the result by the expected size and would read
        // past the end of a shorter one.
        ASSERT_EQ(result.items.size(), c.after.size());
        for (std::size_t i = 0; i < c.after.size(); ++i)
        {
            EXPECT_EQ(result.items[i].name, c.after[i].name);
            EXPECT_EQ(result.items[i].value, c.after[i].value);
        }
    }
}

TEST(HttpSessionEmulator, ProcessHeadersStoresNoCookieButHonoursDeletions)
{
    const auto session = HttpSessionEmulator::create({{"h.test", jarOf({{"s", "1"}, {"t", "2"}})}});
    HttpHeaders headers;
    // Starting from s=1 and t=2, the new u=5 is not stored, the empty t removes t, and s=9 does
    // not replace s=1. That leaves s=1 alone.
    headers.items = {{"Set-Cookie", "u=5; Path=/"}, {"Set-Cookie", "t=; Max-Age=0;"}, {"Set-Cookie", "s=9;"}};
    HttpSessionProcessHeaders(session, "https://h.test/", headers);
    EXPECT_EQ(cookiesSentTo(*session, "https://h.test/"), (CookieMap{{"s", "1"}}));

    // Nothing to compare here: the call passes if a null emulator is accepted without a crash.
    HttpSessionProcessHeaders(HttpSessionEmulatorPtr(), "https://h.test/", headers);
}

TEST(HttpSessionEmulator, ClonesAndResetAreIndependent)
{
    const auto session = HttpSessionEmulator::create();
    session->processResponse(responseSetting("https://h.test/", {"s=1;"}));
    // Taken after s=1 was stored, so the clone starts with that cookie. From here on t=2 goes to
    // the clone alone and reset() empties the original alone, which would show up below if the two
    // shared a jar.
    const auto clone = session->clone();
    ASSERT_NE(clone, session);

    clone->processResponse(responseSetting("https://h.test/", {"t=2;"}));
    session->reset();

    EXPECT_EQ(cookiesSentTo(*session, "https://h.test/"), CookieMap());
    EXPECT_EQ(cookiesSentTo(*clone, "https://h.test/"), (CookieMap{{"s", "1"}, {"t", "2"}}));
    EXPECT_TRUE(clone->processRedirect(HttpHeaders()));
}

TEST(HttpSessionEmulatorCookies, GetHostReturnsTheHostAsWritten)
{
    // Scheme, user info, port, path, query and fragment are dropped and the letter case is kept. A
    // URL without a scheme still has a host if it starts with two slashes; a bare path, a mailto
    // address and a host with a space in it yield none.
    const std::pair<const char*, const char*> cases[] = {
        {"https://Host.Example.test:8443/path?q#f", "Host.Example.test"},
        {"http://user:pw@h.test/", "h.test"},
        {"http://127.0.0.1:8080", "127.0.0.1"},
        {"//h.test/relative", "h.test"},
        {"/path/only", ""},
        {"mailto:someone@h.test", ""},
        {"http://bad host/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(HttpSessionEmulatorCookies::getHost(c.first), c.second);
    }
}

// Responses land on the I/O thread while requests are built on engine
// threads; the decorator must keep the jars whole.
TEST(HttpSessionEmulator, TheStandardEmulatorServesSeveralThreads)
{
    const auto session = HttpSessionEmulator::create();
    constexpr int kRounds = 300;
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    // One writer per host, so the values of a host arrive in rising order and the last one is
    // certain.
    for (const char* host : {"a.test", "b.test"})
        threads.emplace_back(
            [&session, host]
            {
                for (int i = 1; i <= kRounds; ++i)
                    session->processResponse(responseSetting(std::string("https://") + host + "/",
                                                             {"n=" + std::to_string(i) + ";"}));
            });
    std::thread reader(
        [&]
        {
            while (writing)
            {
                HttpHeaders headers;
                session->updateHeaders("https://a.test/", headers);
                // Cloning while the writers run needs a consistent copy of the jars. The pointer
                // returned by clone() is a temporary that lives to the end of this statement, long
                // enough for the request to be filled.
                const CookieMap sent = cookiesSentTo(*session->clone(), "https://b.test/");
                // There is no cookie before the first response for b.test and one, n, afterwards;
                // a second would mean a damaged jar.
                EXPECT_LE(sent.size(), 1u);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Cleared after the writers are joined, so the reader overlaps all of their work, and before
    // the reader is joined, which would otherwise never end.
    writing = false;
    reader.join();

    EXPECT_EQ(cookiesSentTo(*session, "https://a.test/"), (CookieMap{{"n", std::to_string(kRounds)}}));
    EXPECT_EQ(cookiesSentTo(*session, "https://b.test/"), (CookieMap{{"n", std::to_string(kRounds)}}));
}

} // namespace
} // namespace http
} // namespace velquor
