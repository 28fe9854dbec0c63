/*
 * Gives numeric failures from HTTP replies, SOCKS4 and SOCKS5 proxies, transfers and decoders a
 * place in Boost.System's error model. An error_code carries a value and a pointer to one of the
 * categories here; comparing it with a generic errc condition goes through that category's
 * default_error_condition, and its text comes from message. The getter functions hand out one
 * shared instance per category. isProxyFailure compares an error's category with three of those
 * instances to decide whether the proxy is to blame.
 */
#include "velquor/http/HttpErrors.h"
#include "velquor/http/ProxyFailure.h"

#include <new>

#include <boost/asio/error.hpp>
#include <boost/beast/http/status.hpp>

namespace velquor
{
namespace http
{

namespace
{
namespace errc = boost::system::errc;

// Keeps an unmapped value inside its own category, so that it cannot match a generic condition
// merely because the numbers agree. SOCKS5 reply 1, for example, stays a SOCKS5 condition and does
// not equal errc::operation_not_permitted, whose number is also 1.
boost::system::error_condition same(int value, const boost::system::error_category& category)
{
    return boost::system::error_condition(value, category);
}
} // namespace

namespace detail
{

const char* http_category::name() const noexcept
{
    return "velquor.http";
}

// Lets callers test the meaning of a status without knowing HTTP: 401 and 403 both equal
// errc::permission_denied, and 404 equals errc::no_such_file_or_directory. Another status, such as
// 500, matches no errc condition and has to be tested by value and category.
boost::system::error_condition http_category::default_error_condition(int value) const noexcept
{
    switch (value)
    {
    case 401:
    case 403:
        return errc::make_error_condition(errc::permission_denied);
    case 404:
        return errc::make_error_condition(errc::no_such_file_or_directory);
    default:
        return same(value, *this);
    }
}

std::string http_category::message(int value) const
{
    namespace beast_http = boost::beast::http;
    try
    {
        // Beast turns a number it does not know into status::unknown rather than throwing, so a
        // negative or made-up value still gets a text.
        const auto status = beast_http::int_to_status(static_cast<unsigned>(value));
        const auto reason = beast_http::obsolete_reason(status);
        return std::string(reason.data(), reason.size());
    }
    catch (const std::bad_alloc&)
    {
        return "Unknown HTTP error";
    }
}

} // namespace detail

const boost::system::error_category& get_http_error_category()
{
    // Built on the first call, so code that runs during static initialization can already use it;
    // C++11 makes that first call safe across threads.
    static const detail::http_category instance;
    return instance;
}

namespace error
{

const char* socks4_category::name() const noexcept
{
    return "velquor.http.socks4";
}

// Both identd replies count as permission denied. request_rejected_or_failed has no case, so it
// matches no errc condition and is recognised by its SOCKS4 value.
boost::system::error_condition socks4_category::default_error_condition(int value) const noexcept
{
    switch (value)
    {
    case request_granted:
        return errc::make_error_condition(errc::success);
    case cannot_connect_to_identd:
    case identd_user_mismatch:
        return errc::make_error_condition(errc::permission_denied);
    default:
        return same(value, *this);
    }
}

std::string socks4_category::message(int value) const
{
    switch (value)
    {
    case request_granted:
        return "request granted";
    case request_rejected_or_failed:
        return "request rejected or failed";
    case cannot_connect_to_identd:
        return "server can't connect to identd on the client";
    case identd_user_mismatch:
        return "client program and identd report different user-ids";
    default:
        return "general socks4 error";
    }
}

const char* socks5_category::name() const noexcept
{
    return "velquor.http.socks5";
}

// Translates the reply codes 0 and 2 to 8; reply 1, the general failure, goes to the default and
// keeps its own category.
boost::system::error_condition socks5_category::default_error_condition(int value) const noexcept
{
    switch (value)
    {
    case 0:
        return errc::make_error_condition(errc::success);
    case 2:
        return errc::make_error_condition(errc::permission_denied);
    case 3:
        return errc::make_error_condition(errc::network_unreachable);
    case 4:
        return errc::make_error_condition(errc::host_unreachable);
    case 5:
        return errc::make_error_condition(errc::connection_refused);
    // Reply 6 equals errc::stream_timeout, not errc::timed_out, so a check for the latter does not
    // catch it.
    case 6:
        return errc::make_error_condition(errc::stream_timeout);
    // Replies 7 and 8 share one condition; the raw value or the message tells them apart.
    case 7:
    case 8:
        return errc::make_error_condition(errc::no_protocol_option);
    default:
        return same(value, *this);
    }
}

std::string socks5_category::message(int value) const
{
    switch (value)
    {
    case 0:
        return "succeeded";
    case 1:
        return "general server failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "socks5 error";
    }
}

const boost::system::error_category& get_socks4_error_category()
{
    static const socks4_category instance;
    return instance;
}

const boost::system::error_category& get_socks5_error_category()
{
    static const socks5_category instance;
    return instance;
}

namespace
{
// Describes failures of the transfer itself rather than of a server's status.
// too_many_interim_replies and beyond_resource_end have a text but no generic counterpart, so code
// that cares about them must compare with the transfer codes. A new code needs a case in message,
// or it reads as "transfer error".
class transfer_category : public boost::system::error_category
{
public:
    const char* name() const noexcept override { return "velquor.http.transfer"; }
    boost::system::error_condition default_error_condition(int value) const noexcept override
    {
        switch (value)
        {
        case body_too_large:
            return errc::make_error_condition(errc::file_too_large);
        case too_many_redirects:
            return errc::make_error_condition(errc::too_many_symbolic_link_levels);
        case handler_threw:
            return errc::make_error_condition(errc::bad_address);
        case insecure_redirect:
            return errc::make_error_condition(errc::operation_not_permitted);
        default:
            return same(value, *this);
        }
    }
    std::string message(int value) const override
    {
        switch (value)
        {
        case body_too_large:
            return "response body larger than its limit";
        case too_many_redirects:
            return "too many redirects";
        case too_many_interim_replies:
            return "too many interim replies";
        case beyond_resource_end:
            return "data past the end of the resource";
        case handler_threw:
            return "a handler threw";
        case insecure_redirect:
            return "redirect from https to plain http refused";
        default:
            return "transfer error";
        }
    }
};

// Does not override default_error_condition: the base class already keeps value and category, just
// as same() does, so decoder errors match no errc condition.
class decoder_category : public boost::system::error_category
{
public:
    const char* name() const noexcept override { return "velquor.http.decoder"; }
    std::string message(int value) const override
    {
        switch (value)
        {
        case damaged_data:
            return "damaged compressed data";
        case truncated_data:
            return "compressed data cut short";
        default:
            return "decoder error";
        }
    }
};
} // namespace

const boost::system::error_category& get_transfer_error_category()
{
    // The category passes no id to its base, so Boost.System tells categories apart by address.
    // Codes have to refer to this one instance, or equal values would compare unequal.
    static const transfer_category instance;
    return instance;
}

const boost::system::error_category& get_decoder_error_category()
{
    static const decoder_category instance;
    return instance;
}

} // namespace error

// Needs the caller's failedAtProxy because the code alone is ambiguous: an HTTP 407 counts as a
// proxy failure with the flag set, while the same value without it does not. SOCKS and HTTP
// categories count whatever their value; other errors must be one of the listed codes. Those are
// compared as exact codes, value and category, so permission_denied matches in the generic
// category, and a timeout yields false even with the flag set.
bool isProxyFailure(const boost::system::error_code& error, bool failedAtProxy)
{
    namespace asio_error = boost::asio::error;
    const boost::system::error_category& category = error.category();
    // A zero value is success in whatever category it sits, so it is ruled out before the category
    // test, which does not look at the value.
    if (!error || !failedAtProxy)
        return false;
    // A status there is the one the proxy refused the tunnel with.
    if (category == error::get_socks4_error_category() || category == error::get_socks5_error_category() ||
        category == get_http_error_category())
        return true;
    // The SOCKS5 handshake answers refused credentials so.
    return error == asio_error::connection_refused || error == asio_error::host_unreachable ||
           error == asio_error::network_unreachable || error == asio_error::host_not_found ||
           error == asio_error::host_not_found_try_again ||
           error == errc::make_error_code(errc::permission_denied);
}

} // namespace http
} // namespace velquor
