#include "velquor/http/HttpRequest.h"

#include <sstream>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional.hpp>

#include "details/RequestTransfer.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpDownloaderHelperAsync.h"
#include "velquor/http/HttpDownloaderImpl.h"

namespace velquor
{
namespace http
{

struct HttpRequest::Impl
{
    Impl(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
         const std::string& url, boost::beast::http::verb verb)
        : requestHeaders(headers), settings(std::move(settings)), url(url), method(verb),
          output(boost::make_shared<StringOutputStream>(this->settings
                                                            ? this->settings->maxBodySize.load()
                                                            : HttpConnectionSettings().maxBodySize.load()))
    {
    }

    bool eventNotify(HttpDownloaderEvent::Event event, const boost::system::error_code& error);

    boost::asio::io_context io;
    std::string content;
    HttpHeaders requestHeaders;
    HttpHeaders responseHeaders;
    boost::shared_ptr<HttpConnectionSettings> settings;
    std::string url;
    boost::beast::http::verb method;
    boost::shared_ptr<StringOutputStream> output;
    // Of the current Perform; empty until the event came.
    boost::optional<boost::system::error_code> opened;
    boost::optional<boost::system::error_code> finished;
    std::string body;
    bool stopAfterHeader = false;
    bool stopOnError = true;
    bool retryTimedOut = true;
};

bool HttpRequest::Impl::eventNotify(HttpDownloaderEvent::Event event, const boost::system::error_code& error)
{
    if (event == HttpDownloaderEvent::Opened)
        opened = error;
    else if (event == HttpDownloaderEvent::Finished)
        finished = error;
    return !(error && stopOnError);
}

HttpRequest::HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
                         const std::string& url, bool head)
    : HttpRequest(std::move(settings), headers, url,
                  head ? boost::beast::http::verb::head : boost::beast::http::verb::get)
{
}

HttpRequest::HttpRequest(boost::shared_ptr<HttpConnectionSettings> settings, const HttpHeaders& headers,
                         const std::string& url, boost::beast::http::verb verb)
    : impl_(new Impl(std::move(settings), headers, url, verb))
{
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::interruptOnHeaders(bool value)
{
    impl_->stopAfterHeader = value;
}

void HttpRequest::interruptOnError(bool value)
{
    impl_->stopOnError = value;
}

void HttpRequest::retryTimedOutOpen(bool value)
{
    impl_->retryTimedOut = value;
}

void HttpRequest::SetContent(const std::string& body)
{
    impl_->body = body;
}

boost::system::error_code HttpRequest::Perform()
{
    Impl& impl = *impl_;
    impl.io.restart();
    impl.opened.reset();
    impl.finished.reset();
    // Each Perform reports its own body, not the sum of all of them.
    impl.output->clear();
    {
        // Handlers run only inside run() below, on this thread, so the
        // transfer may call back into the state directly.
        const auto transfer = detail::createTransfer(
            impl.io, impl.settings, impl.url, impl.output,
            [&impl](HttpDownloaderEvent::Event event, const boost::system::error_code& error)
            { return impl.eventNotify(event, error); },
            impl.method, impl.requestHeaders, impl.body);
        if (impl.stopAfterHeader)
            transfer->setOption("interruptOnHeaders", "1");
        if (!impl.retryTimedOut)
            transfer->setOption("timedOutOpenRetries", "0");
        transfer->Start();
        impl.io.run();
        impl.responseHeaders = transfer->GetParsedHeaders();
    }
    impl.content = impl.output->take();

    // A failed open keeps its error even when the body was read afterwards;
    // otherwise the end of the body decides, so that a body cut off, or a
    // URL that never opened, is not reported as success.
    if (impl.opened && *impl.opened)
        return *impl.opened;
    return impl.finished ? detail::transferOutcome(*impl.finished, impl.responseHeaders)
                         : boost::system::error_code();
}

const HttpHeaders& HttpRequest::GetHeaders() const
{
    return impl_->responseHeaders;
}

const std::string& HttpRequest::GetContent() const
{
    return impl_->content;
}

const std::string& HttpRequest::url() const
{
    return impl_->url;
}

} // namespace http
} // namespace velquor
