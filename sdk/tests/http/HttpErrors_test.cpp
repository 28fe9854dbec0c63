/*
 * These tests pin down the error categories behind the HTTP client: the text and portable
 * condition each code gives, the identity of the categories, and which failures isProxyFailure
 * blames on the proxy. The first and last tests walk a table, one row per code, and name the row
 * in a trace so that a failure can be found. Small accessor functions give the categories one
 * shared signature, which lets a table row carry its category as a function pointer. No state is
 * shared, so the tests can run in any order.
 */
#include "velquor/http/HttpErrors.h"
#include "velquor/http/ProxyFailure.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <gtest/gtest.h>

namespace velquor
{
namespace http
{
namespace
{

namespace errc = boost::system::errc;

const boost::system::error_category& httpCat()
{
    return get_http_error_category();
}
const boost::system::error_category& socks4Cat()
{
    return error::get_socks4_error_category();
}
const boost::system::error_category& socks5Cat()
{
    return error::get_socks5_error_category();
}
const boost::system::error_category& transferCat()
{
    return error::get_transfer_error_category();
}
const boost::system::error_category& decoderCat()
{
    return error::get_decoder_error_category();
}

TEST(HttpErrors, MessagesAndConditions)
{
    // A row names a category and a raw value, then the message and the condition expected from
    // that pair.
    struct Case
    {
        // Holds the accessor rather than the category, so the category object is fetched only when
        // the loop reaches the row.
        const boost::system::error_category& (*category)();
        int value;
        const char* message;
        // The portable condition; -1: the value itself in its own category.
        int condition;
    };
    // Values without a text of their own, among them 0 and -404, must still give a message instead
    // of failing. Conditions let callers test for a cause without knowing the protocol: 403 from
    // HTTP, 92 from SOCKS4 and 2 from SOCKS5 all compare equal to permission_denied. SOCKS4
    // reports success as 90, so that non-zero value has to map to errc::success.
    const Case cases[] = {
        {httpCat, 100, "Continue", -1},
        {httpCat, 200, "OK", -1},
        {httpCat, 206, "Partial Content", -1},
        {httpCat, 301, "Moved Permanently", -1},
        {httpCat, 308, "Permanent Redirect", -1},
        {httpCat, 401, "Unauthorized", errc::permission_denied},
        {httpCat, 403, "Forbidden", errc::permission_denied},
        {httpCat, 404, "Not Found", errc::no_such_file_or_directory},
        {httpCat, 429, "Too Many Requests", -1},
        {httpCat, 444, "Connection Closed Without Response", -1},
        {httpCat, 499, "Client Closed Request", -1},
        {httpCat, 500, "Internal Server Error", -1},
        {httpCat, 599, "Network Connect Timeout Error", -1},
        {httpCat, 306, "<unknown-status>", -1},
        {httpCat, 418, "<unknown-status>", -1},
        {httpCat, 0, "<unknown-status>", -1},
        {httpCat, -404, "<unknown-status>", -1},
        {socks4Cat, 90, "request granted", errc::success},
        {socks4Cat, 91, "request rejected or failed", -1},
        {socks4Cat, 92, "server can't connect to identd on the client", errc::permission_denied},
        {socks4Cat, 93, "client program and identd report different user-ids", errc::permission_denied},
        {socks4Cat, 95, "general socks4 error", -1},
        {socks5Cat, 0, "succeeded", errc::success},
        {socks5Cat, 1, "general server failure", -1},
        {socks5Cat, 2, "connection not allowed by ruleset", errc::permission_denied},
        {socks5Cat, 3, "network unreachable", errc::network_unreachable},
        {socks5Cat, 4, "host unreachable", errc::host_unreachable},
        {socks5Cat, 5, "connection refused", errc::connection_refused},
        {socks5Cat, 6, "TTL expired", errc::stream_timeout},
        {socks5Cat, 7, "command not supported", errc::no_protocol_option},
        {socks5Cat, 8, "address type not supported", errc::no_protocol_option},
        {socks5Cat, 9, "socks5 error", -1},
        {transferCat, 1, "response body larger than its limit", errc::file_too_large},
        {transferCat, 2, "too many redirects", errc::too_many_symbolic_link_levels},
        {transferCat, 3, "too many interim replies", -1},
        {transferCat, 4, "data past the end of the resource", -1},
        {transferCat, 5, "a handler threw", errc::bad_address},
        {decoderCat, 1, "damaged compressed data", -1},
        {decoderCat, 2, "compressed data cut short", -1},
    };
    for (const Case& c : cases)
    {
        const boost::system::error_code code(c.value, c.category());
        // The same number occurs under several categories, such as 1 for SOCKS5, transfer and
        // decoder, so the trace needs the category name as well as the value.
        SCOPED_TRACE(std::string(code.category().name()) + ":" + std::to_string(c.value));
        EXPECT_EQ(code.message(), c.message);
        // The test is for less than zero because errc::success is 0 and is a real expectation. For
        // {socks5Cat, 9} the -1 gives condition 9 in the SOCKS5 category; for {socks5Cat, 5} it
        // gives connection_refused in the generic category.
        const boost::system::error_condition expected =
            c.condition < 0 ? boost::system::error_condition(c.value, c.category())
                            : boost::system::error_condition(c.condition, boost::system::generic_category());
        // Both checks are needed: this one looks at the mapping alone, while the comparison below
        // goes through the categories' equivalence functions, which is the way calling code tests
        // a condition.
        EXPECT_EQ(code.default_error_condition(), expected);
        EXPECT_TRUE(code == expected);
    }
}

TEST(HttpErrors, CategoryNamesAndIdentity)
{
    // name() returns a C string, so the texts have to be compared and not the pointers.
    EXPECT_STREQ(httpCat().name(), "velquor.http");
    EXPECT_STREQ(socks4Cat().name(), "velquor.http.socks4");
    EXPECT_STREQ(socks5Cat().name(), "velquor.http.socks5");
    EXPECT_STREQ(transferCat().name(), "velquor.http.transfer");
    EXPECT_STREQ(decoderCat().name(), "velquor.http.decoder");
    // Building a code from the bare enumerator picks the category through the enum's registration
    // with Boost.System, so these lines fail if an enum is tied to the wrong category.
    EXPECT_EQ(boost::system::error_code(error::too_many_redirects).category(), transferCat());
    EXPECT_EQ(boost::system::error_code(error::damaged_data).category(), decoderCat());
    // Callers recognise statuses by comparing the category object.
    EXPECT_EQ(&httpCat(), &get_http_error_category());
    EXPECT_NE(httpCat(), socks5Cat());

    // Every non-zero value is a failure, 200 included.
    EXPECT_TRUE(boost::system::error_code(200, httpCat()).failed());

    // The enumerator converts implicitly here, and its number must stay 91, the SOCKS4 reply value
    // that the message table above also uses.
    const boost::system::error_code refused = error::request_rejected_or_failed;
    EXPECT_EQ(refused.category(), socks4Cat());
    EXPECT_EQ(refused.value(), 91);
}

// What a failed request failed at: its proxy, when the failure came there
// (connecting to it, its handshake) and the proxy refused (nothing
// listening, its name unknown, its handshake, credentials or tunnel
// refused); else the site behind it or the way there.
TEST(HttpErrors, ProxyFailuresAreTheProxysOwn)
{
    namespace asio_error = boost::asio::error;
    const struct
    {
        boost::system::error_code error;
        // True when the failure came while connecting to the proxy or during its handshake.
        bool atProxy;
        // The answer expected from isProxyFailure.
        bool proxy;
    } cases[] = {
        {asio_error::connection_refused, true, true},
        {asio_error::host_unreachable, true, true},
        {asio_error::host_not_found, true, true},
        {error::request_rejected_or_failed, true, true},
        {boost::system::error_code(5, socks5Cat()), true, true},
        {errc::make_error_code(errc::permission_denied), true, true},
        // A tunnel refused with a status, which reads as a site's status.
        {boost::system::error_code(407, httpCat()), true, true},
        {boost::system::error_code(417, httpCat()), true, true},
        {boost::system::error_code(502, httpCat()), true, true},
        // The same statuses from the site behind a working proxy.
        {boost::system::error_code(407, httpCat()), false, false},
        {boost::system::error_code(417, httpCat()), false, false},
        {boost::system::error_code(502, httpCat()), false, false},
        // The site refused the connection itself: no proxy in the way.
        {asio_error::connection_refused, false, false},
        {boost::system::error_code(), false, false},
        {boost::asio::ssl::error::stream_truncated, false, false},
        // Silence or a lost connection at the proxy may be the site's behind it.
        {asio_error::connection_reset, true, false},
        {asio_error::eof, true, false},
        {asio_error::timed_out, true, false},
        {asio_error::operation_aborted, true, false},
        {error::body_too_large, false, false},
    };
    for (const auto& c : cases)
    {
        // The same code can appear with either flag, so the trace adds the place: 407 is listed at
        // the proxy, where it counts as a proxy failure, and past it, where it does not.
        SCOPED_TRACE(std::string(c.error.category().name()) + ":" + std::to_string(c.error.value()) +
                     (c.atProxy ? " at the proxy" : " past the proxy"));
        EXPECT_EQ(isProxyFailure(c.error, c.atProxy), c.proxy);
    }
}

} // namespace
} // namespace http
} // namespace velquor
