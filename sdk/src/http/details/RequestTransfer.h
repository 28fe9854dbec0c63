#pragma once

// What the request classes share: the header list of a request, the transfer
// that carries it, and how a finished transfer is reported to the caller.

#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpDownloaderImpl.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSessionEmulator.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{
namespace http
{

class HttpConnectionSettings;

namespace detail
{

// The base headers with a "Cookie" header for the cookies, the session's
// cookies for the URL's host joined in (when there is a session), and the
// call's headers on top (same name replaces).
HttpHeaders requestHeaders(const HttpHeaders& base, const HttpCookies& cookies,
                           const HttpSessionEmulatorPtr& session, const std::string& url,
                           const HttpHeaders& headers);

// The settings unchanged, or a copy of them with httpsOnly set.
boost::shared_ptr<HttpConnectionSettings> withHttpsOnly(boost::shared_ptr<HttpConnectionSettings> settings,
                                                        bool httpsOnly);

// A transfer with its method, headers and (when not empty) body set; not
// started; the body is moved into it, or read from `contentFile` when that
// is not empty. A reserved or dotted header name throws std::logic_error.
boost::shared_ptr<HttpDownloaderImpl>
createTransfer(boost::asio::io_context& io, boost::shared_ptr<HttpConnectionSettings> settings,
               const std::string& url, OutputStreamPtr output, HttpDownloaderImpl::EventCallback callback,
               boost::beast::http::verb verb, const HttpHeaders& headers, std::string content,
               const std::string& contentFile = std::string());

// The error a caller sees for a transfer that finished with `finished`,
// given the final response's headers. The end of file after a complete body
// is success, and so is a TLS peer closing without close_notify when the
// body was framed by the close (no length, not chunked): many servers end
// that way. A body that declared its length or chunks and stopped short was
// cut off and keeps its error, as does anything before a response header.
boost::system::error_code transferOutcome(const boost::system::error_code& finished,
                                          const HttpHeaders& headers);

} // namespace detail
} // namespace http
} // namespace velquor
