#pragma once

// A blocking download with the parts of an application context: its
// connection settings, session emulator and common headers. Each download
// runs an HttpRequest on the caller's thread and keeps the result until the
// next one. One caller at a time per object.

#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSessionEmulator.h>
#include <velquor/http/HttpSimpleRequest.h>

namespace velquor
{
namespace http
{

class HttpApplicationContext;
class HttpConnectionSettings;

class HttpDownloaderHelper
{
public:
    // Shares the context's settings and session emulator; copies its common
    // headers now (later changes to them are not seen).
    explicit HttpDownloaderHelper(const HttpApplicationContext& context);
    // emulator may be empty.
    HttpDownloaderHelper(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
                         HttpSessionEmulatorPtr emulator);

    // Handed to each request; see HttpRequest.
    void interruptOnHeaders(bool value);
    void interruptOnError(bool value);
    void retryTimedOutOpen(bool value);

    // Headers: the base headers with a "Cookie" header for cookies, the
    // session's cookies for the URL's host joined in, then the call's
    // headers on top (a "Cookie" among them replaces the whole cookie
    // header). True when the request succeeded: status 200 and the whole
    // body (or header, when interrupted there) arrived. A reserved or dotted
    // header name throws std::logic_error.
    bool DownloadPage(const std::string& url, const HttpCookies& cookies, const HttpHeaders& headers,
                      boost::beast::http::verb verb, const std::string& body);
    bool DownloadPage(const HttpSimpleRequest& request);
    // HEAD when head is true, else GET; no body.
    bool DownloadPage(const std::string& url, const HttpCookies& cookies, const HttpHeaders& headers,
                      bool head);
    bool DownloadPage(const std::string& url, bool head);
    bool DownloadPage(const std::string& url, const HttpCookies& cookies, bool head);
    bool DownloadPage(const std::string& url, const HttpHeaders& headers, bool head);

    // Of the last download: the open's error (the status as a
    // "velquor.http" error), else the error that ended the body.
    boost::system::error_code GetLastError() const;
    // error is GetLastError(), httpError is absent, url the requested URL,
    // cookies those the final response set.
    HttpSimpleResponse GetResponse() const;

private:
    bool download(const boost::shared_ptr<HttpConnectionSettings>& settings, const std::string& url,
                  const HttpCookies& cookies, const HttpHeaders& headers, boost::beast::http::verb verb,
                  const std::string& body);

    boost::shared_ptr<HttpConnectionSettings> settings_;
    HttpSessionEmulatorPtr emulator_;
    HttpHeaders headers_;
    boost::system::error_code lastError_;
    HttpHeaders responseHeaders_;
    std::string responseBody_;
    std::string responseUrl_;
    HttpCookies responseCookies_;
    bool stopAfterHeader_ = false;
    bool stopOnError_ = true;
    bool retryTimedOut_ = true;
};

} // namespace http
} // namespace velquor
