#pragma once

// The request and response records every HTTP request passes through.
// Plain values: copyable, movable, no locks.

#include <cstdint>
#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>

namespace velquor
{
namespace http
{

struct HttpSimpleRequest
{
    std::string url;
    // Sent in addition to the session's cookies.
    HttpCookies cookies;
    // Override the context's common headers by name.
    HttpHeaders headers;
    boost::beast::http::verb method = boost::beast::http::verb::get;
    // Not sent when empty.
    std::string content;
    // When not empty, the body is this file instead of `content`: opened and
    // read while the request is written (again at each attempt), never held
    // whole in memory. A file that cannot be opened fails the request with
    // the system's error; one that shrinks while it is sent, with io_error.
    std::string bodyFile;
    // A body cap below the connection settings' one for this request alone;
    // 0 leaves theirs.
    std::uint64_t maxBodySize = 0;
    // The reply is the site's JSON: collected up to the connection settings'
    // maxJsonBodySize as well.
    bool jsonReply = false;
    // Redirects from https to another scheme are refused for this request
    // (the connection settings' httpsOnly), whatever the context's settings
    // say.
    bool httpsOnly = false;
    // The connection stays open for a later request to the same place once
    // the reply has been read, and an idle one left by an earlier request
    // may carry this one (HttpDownloaderImpl::reuseConnection).
    bool reuseConnection = false;
};

struct HttpSimpleResponse
{
    // Which codes a producer puts here (transport errors only, or the HTTP
    // status too) is up to the producer.
    boost::system::error_code error;
    // The HTTP status as a "velquor.http" error (success for 200); set only
    // by the asynchronous download helper.
    boost::optional<boost::system::error_code> httpError;
    // The request failed at its proxy, before the site was reached
    // (HttpDownloaderImpl::failedAtProxy): `error` is then the proxy's, also
    // an HTTP status with which it refused a tunnel. Set only by the plain
    // performer (HttpRequestPerformImpl) and the performers built on it.
    bool failedAtProxy = false;
    HttpCookies cookies;
    HttpHeaders headers;
    // After content decoding.
    std::string content;
    // The requested URL or the last redirect target, as the producer says.
    std::string url;
};

} // namespace http
} // namespace velquor
