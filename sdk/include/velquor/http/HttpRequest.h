#pragma once

// A request performed on the caller's thread: the transfer runs on an I/O
// context of the request's own, so it never touches an application
// context's I/O thread or bandwidth meter. Several threads may perform
// requests at once, each with its own object.

#include <memory>
#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpHeaders.h>

namespace velquor
{
namespace http
{

class HttpConnectionSettings;

class HttpRequest
{
public:
    // headers is the complete request header list; head selects HEAD
    // instead of GET.
    HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
                const std::string& url, bool head);
    HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
                const std::string& url, boost::beast::http::verb verb);
    ~HttpRequest();

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // True: the transfer ends right after the response header.
    void interruptOnHeaders(bool value);
    // True (the default): a failed open or a status other than 200 ends the
    // transfer without reading the body. False: the body is read anyway.
    void interruptOnError(bool value);
    // True (the default): an open that timed out is tried again, twice at
    // most. False: the first time-out ends the transfer.
    void retryTimedOutOpen(bool value);
    // Not sent when empty.
    void SetContent(const std::string& body);

    // Runs the transfer to its end and returns its error: the open's error
    // (a connection, proxy or TLS failure, or the status as a "velquor.http"
    // error) when that failed, otherwise the error that ended the body
    // (success when all of it arrived). May be called again. A reserved or
    // dotted header name throws std::logic_error.
    boost::system::error_code Perform();

    // Of the last Perform.
    const HttpHeaders& GetHeaders() const;
    const std::string& GetContent() const;
    // The URL given to the constructor; redirects do not change it.
    const std::string& url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace http
} // namespace velquor
