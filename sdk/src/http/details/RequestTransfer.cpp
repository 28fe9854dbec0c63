/*
 * Sets up transfers for the request classes and interprets how they end. requestHeaders() and
 * withHttpsOnly() prepare what createTransfer() takes, which configures a downloader and returns
 * it without starting it. Once the transfer has ended, transferOutcome() turns its final error and
 * response headers into the result for the caller.
 */
#include "RequestTransfer.h"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpUtils.h>

namespace velquor
{
namespace http
{
namespace detail
{

HttpHeaders requestHeaders(const HttpHeaders& base, const HttpCookies& cookies,
                           const HttpSessionEmulatorPtr& session, const std::string& url,
                           const HttpHeaders& headers)
{
    HttpHeaders list = HttpSessionUpdateHeaders(session, url, ApplyCookies(base, cookies));
    ApplyHeaders(list, headers);
    return list;
}

boost::shared_ptr<HttpConnectionSettings> withHttpsOnly(boost::shared_ptr<HttpConnectionSettings> settings,
                                                        bool httpsOnly)
{
    // Null settings pass through as they are.
    if (!httpsOnly || !settings || settings->httpsOnly)
        return settings;
    // The settings object is shared, so the flag is set on a copy and other holders keep theirs.
    auto copy = boost::make_shared<HttpConnectionSettings>(*settings);
    copy->httpsOnly = true;
    return copy;
}

boost::shared_ptr<HttpDownloaderImpl>
createTransfer(boost::asio::io_context& io, boost::shared_ptr<HttpConnectionSettings> settings,
               const std::string& url, OutputStreamPtr output, HttpDownloaderImpl::EventCallback callback,
               boost::beast::http::verb verb, const HttpHeaders& headers, std::string content,
               const std::string& contentFile)
{
    const auto transfer = boost::make_shared<HttpDownloaderImpl>(io, std::move(settings), url,
                                                                 std::move(output), std::move(callback));
    transfer->method(verb);
    transfer->SetHeaders(headers);
    // A content file wins: when both are given, the text in `content` is not used.
    if (!contentFile.empty())
        transfer->SetContentFile(contentFile);
    else if (!content.empty())
        transfer->SetContent(std::move(content));
    return transfer;
}

boost::system::error_code transferOutcome(const boost::system::error_code& finished,
                                          const HttpHeaders& headers)
{
    if (finished == boost::asio::error::eof)
        return boost::system::error_code();
    // Without a response header there was no body to frame.
    const bool framedByClose = !headers.items.empty() &&
                               headers.Find("Content-Length") == headers.items.end() &&
                               !GetChunkedEncoding(headers);
    // With "Content-Length: 100" a short read stays an error; with neither a length nor chunks,
    // the close is the only end mark a body has.
    if (isSslShortRead(finished) && framedByClose)
        return boost::system::error_code();
    return finished;
}

} // namespace detail
} // namespace http
} // namespace velquor
