/*
 * Performs one HTTP request per call, waits for its outcome and keeps the response for later
 * reading. The DownloadPage overloads fill in defaults and end in download(), which builds the
 * headers, runs an HttpRequest and copies its results into members. Each call overwrites those
 * members and no lock guards them, so read the results before the next call and do not share a
 * helper between threads without locking.
 */
#include "velquor/http/HttpDownloaderHelper.h"

#include <utility>

#include "details/RequestTransfer.h"
#include "velquor/http/HttpApplicationContext.h"
#include "velquor/http/HttpRequest.h"
#include "velquor/http/HttpUtils.h"

namespace velquor
{
namespace http
{

// The common headers are copied now, so later changes to them in the context do not reach this
// helper. The settings and session objects stay shared: replacing them in the context has no
// effect here, but changing them in place can.
HttpDownloaderHelper::HttpDownloaderHelper(const HttpApplicationContext& context)
    : HttpDownloaderHelper(context.connectionSettings(), context.commonHeaders(), context.session())
{
}

HttpDownloaderHelper::HttpDownloaderHelper(boost::shared_ptr<HttpConnectionSettings> settings,
                                           const HttpHeaders& headers, HttpSessionEmulatorPtr emulator)
    : settings_(std::move(settings)), emulator_(std::move(emulator)), headers_(headers)
{
}

// This switch and the two below are only stored. download() hands them to each new request, so a
// change counts from the next call on.
void HttpDownloaderHelper::interruptOnHeaders(bool value)
{
    stopAfterHeader_ = value;
}

void HttpDownloaderHelper::interruptOnError(bool value)
{
    stopOnError_ = value;
}

void HttpDownloaderHelper::retryTimedOutOpen(bool value)
{
    retryTimedOut_ = value;
}

bool HttpDownloaderHelper::DownloadPage(const std::string& url, const HttpCookies& cookies,
                                        const HttpHeaders& headers, boost::beast::http::verb verb,
                                        const std::string& body)
{
    return download(settings_, url, cookies, headers, verb, body);
}

bool HttpDownloaderHelper::download(const boost::shared_ptr<HttpConnectionSettings>& settings,
                                    const std::string& url, const HttpCookies& cookies,
                                    const HttpHeaders& headers, boost::beast::http::verb verb,
                                    const std::string& body)
{
    HttpRequest request(settings, detail::requestHeaders(headers_, cookies, emulator_, url, headers), url,
                        verb);
    request.interruptOnHeaders(stopAfterHeader_);
    request.interruptOnError(stopOnError_);
    request.retryTimedOutOpen(retryTimedOut_);
    request.SetContent(body);
    lastError_ = request.Perform();

    // Results are collected after a failure too, so the members describe this request and not the
    // one before it.
    responseHeaders_ = request.GetHeaders();
    // The session gets the URL that was asked for; the one the request ended at is kept in
    // responseUrl_.
    HttpSessionProcessHeaders(emulator_, url, responseHeaders_);
    responseBody_ = request.GetContent();
    responseUrl_ = request.url();
    responseCookies_ = ParseHttpCookies(responseHeaders_);
    // Perform already counts a TLS close without close_notify after a
    // complete body as success; one anywhere else cut the response off.
    return !lastError_;
}

bool HttpDownloaderHelper::DownloadPage(const HttpSimpleRequest& request)
{
    // The https rule goes into the settings passed for this one call; settings_ keeps pointing to
    // the same object for later calls.
    return download(detail::withHttpsOnly(settings_, request.httpsOnly), request.url, request.cookies,
                    request.headers, request.method, request.content);
}

bool HttpDownloaderHelper::DownloadPage(const std::string& url, const HttpCookies& cookies,
                                        const HttpHeaders& headers, bool head)
{
    return DownloadPage(url, cookies, headers,
                        head ? boost::beast::http::verb::head : boost::beast::http::verb::get, std::string());
}

bool HttpDownloaderHelper::DownloadPage(const std::string& url, bool head)
{
    return DownloadPage(url, HttpCookies(), HttpHeaders(), head);
}

bool HttpDownloaderHelper::DownloadPage(const std::string& url, const HttpCookies& cookies, bool head)
{
    return DownloadPage(url, cookies, HttpHeaders(), head);
}

bool HttpDownloaderHelper::DownloadPage(const std::string& url, const HttpHeaders& headers, bool head)
{
    return DownloadPage(url, HttpCookies(), headers, head);
}

boost::system::error_code HttpDownloaderHelper::GetLastError() const
{
    return lastError_;
}

HttpSimpleResponse HttpDownloaderHelper::GetResponse() const
{
    // httpError is not filled in here; the asynchronous helper does set it.
    HttpSimpleResponse response;
    response.error = lastError_;
    response.cookies = responseCookies_;
    response.headers = responseHeaders_;
    response.content = responseBody_;
    response.url = responseUrl_;
    return response;
}

} // namespace http
} // namespace velquor
