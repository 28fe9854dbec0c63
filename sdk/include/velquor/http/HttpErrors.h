#pragma once

// Error categories of the HTTP stack: "velquor.http" carries HTTP status
// codes (a non-200 status arrives as an error whose value is the status);
// "velquor.http.socks4" and "velquor.http.socks5" carry the reply codes of
// refused SOCKS requests.

#include <string>
#include <type_traits>

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace http
{

namespace detail
{
class http_category : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int value) const noexcept override;
    // Boost.Beast's reason phrase, "<unknown-status>" for codes it does not
    // list, "Unknown HTTP error" when the text cannot be built.
    std::string message(int value) const override;
};
} // namespace detail

const boost::system::error_category& get_http_error_category();

namespace error
{

// SOCKS4 reply codes; assigning one to an error code selects the SOCKS4
// category.
enum socks4
{
    request_granted = 90,
    request_rejected_or_failed = 91,
    cannot_connect_to_identd = 92,
    identd_user_mismatch = 93
};

class socks4_category : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int value) const noexcept override;
    std::string message(int value) const override;
};

class socks5_category : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    boost::system::error_condition default_error_condition(int value) const noexcept override;
    std::string message(int value) const override;
};

const boost::system::error_category& get_socks4_error_category();
const boost::system::error_category& get_socks5_error_category();

inline boost::system::error_code make_error_code(socks4 value)
{
    return boost::system::error_code(static_cast<int>(value), get_socks4_error_category());
}

// Transfers ended by a limit of ours rather than by the peer or the network
// ("velquor.http.transfer").
enum transfer
{
    // A body collected in memory grew past its limit.
    body_too_large = 1,
    // A chain of redirects longer than any real site uses.
    too_many_redirects = 2,
    // More interim (1xx) replies before the final one than a real server sends.
    too_many_interim_replies = 3,
    // The server sent bytes past the end of the resource it announced.
    beyond_resource_end = 4,
    // A step of the transfer threw (a decoder, the output stream, the
    // owner's event callback); compares equal to the generic bad_address.
    handler_threw = 5,
    // A redirect from https to another scheme, refused by the connection
    // settings' httpsOnly.
    insecure_redirect = 6
};

// A content coding that cannot be undone ("velquor.http.decoder").
enum decoder
{
    damaged_data = 1,
    // The coded stream stopped before its end.
    truncated_data = 2
};

const boost::system::error_category& get_transfer_error_category();
const boost::system::error_category& get_decoder_error_category();

inline boost::system::error_code make_error_code(transfer value)
{
    return boost::system::error_code(static_cast<int>(value), get_transfer_error_category());
}

inline boost::system::error_code make_error_code(decoder value)
{
    return boost::system::error_code(static_cast<int>(value), get_decoder_error_category());
}

} // namespace error
} // namespace http
} // namespace velquor

namespace boost
{
namespace system
{
template <> struct is_error_code_enum<velquor::http::error::socks4> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::http::error::transfer> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::http::error::decoder> : std::true_type
{
};
} // namespace system
} // namespace boost
