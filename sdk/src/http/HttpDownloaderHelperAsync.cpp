/*
 * Fetches a page on the context's I/O thread and collects the body in memory. DownloadPage creates
 * a transfer that writes into a StringOutputStream and starts it; eventNotify notes the status at
 * Opened and, at Finished, stores the results before it runs the caller's callback. The event
 * callback keeps the helper alive, while the helper refers to the transfer only weakly. The
 * results have no lock, so read them in the callback or after it, and start another request on the
 * same helper only then.
 */
#include "velquor/http/HttpDownloaderHelperAsync.h"

#include <utility>

#include <algorithm>

#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <boost/weak_ptr.hpp>

#include "../details/MakeSharedHelper.h"
#include "details/RequestTransfer.h"
#include "velquor/http/HttpApplicationContext.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpDownloaderImpl.h"
#include "velquor/http/HttpErrors.h"
#include "velquor/http/HttpSessionEmulator.h"
#include "velquor/http/HttpUtils.h"

namespace velquor
{

// --- StringOutputStream ---------------------------------------------------------

StringOutputStream::StringOutputStream(boost::shared_ptr<std::stringstream> buffer, std::uint64_t limit)
    : buffer_(std::move(buffer)), limit_(limit)
{
}

// Collects into a string of its own, which take() moves out. The other constructor writes to the
// caller's stringstream, and with a null one the bytes are only counted.
StringOutputStream::StringOutputStream(std::uint64_t limit) : own_(true), limit_(limit) {}

unsigned int StringOutputStream::write(unsigned int size, const char* data)
{
    // Subtracting avoids a sum that could wrap, and the first test keeps the subtraction from
    // going below zero. With a limit of 10 and 8 bytes written, 2 more pass (8 > 8 is false) and 3
    // throw (8 > 7). A refused block is not stored even in part.
    if (size > limit_ || written_ > limit_ - size)
        throw boost::system::system_error(http::error::body_too_large, "StringOutputStream");
    written_ += size;
    if (own_)
    {
        // Grows by doubling, but never reserves past the limit.
        const std::size_t needed = text_.size() + size;
        // With capacity 100 and 110 bytes needed this reserves 200, or 150 if that is the limit.
        // The check above already holds needed to the limit, so the cap never leaves too little
        // room.
        if (needed > text_.capacity())
            text_.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit_, std::max<std::uint64_t>(needed, 2 * text_.capacity()))));
        text_.append(data, size);
    }
    else if (buffer_)
    {
        buffer_->write(data, size);
    }
    // The full size is reported even without a buffer, since a writer such as the decompressor's
    // sink takes a smaller count for a failure.
    return size;
}

void StringOutputStream::reserve(std::uint64_t bytes)
{
    // Only a hint: the caps keep a large figure from claiming that much memory before any data
    // arrives, and write() still grows the text as needed. A caller's stringstream is left alone.
    if (own_)
        text_.reserve(static_cast<std::size_t>(std::min({bytes, limit_, kMostReserved})));
}

void StringOutputStream::clear()
{
    // The count restarts with the text, so the next body gets the whole limit. A caller's
    // stringstream keeps what it holds.
    written_ = 0;
    text_.clear();
}

std::string StringOutputStream::take()
{
    written_ = 0;
    std::string out = std::move(text_);
    // A moved-from string has unspecified contents; this makes it surely empty, in step with
    // written_.
    text_ = std::string();
    return out;
}

// Nothing to release: the text stays available to take() after a close.
void StringOutputStream::close() {}

void StringOutputStream::flush()
{
    if (buffer_)
        buffer_->flush();
}

namespace http
{

// --- HttpDownloaderHelperAsync ----------------------------------------------------

struct HttpDownloaderHelperAsync::Impl
{
    explicit Impl(HttpApplicationContext& context)
        : context(context), output(boost::make_shared<StringOutputStream>())
    {
    }

    bool eventNotify(const boost::shared_ptr<HttpDownloaderHelperAsync>& self, const Callback& callback,
                     HttpDownloaderEvent::Event event, const boost::system::error_code& error);

    // Held by reference and used again when the transfer finishes, so the context must outlive the
    // request.
    HttpApplicationContext& context;
    boost::shared_ptr<StringOutputStream> output;
    // The outcome of the whole transfer, while httpError holds what was reported at Opened.
    boost::system::error_code lastError;
    boost::system::error_code httpError;
    // Set by a request that must stay on https.
    bool httpsOnly = false;
    HttpHeaders headers;
    std::string content;
    HttpCookies cookies;
    std::string url;
    // Weak: the transfer's pending completions keep it alive and it keeps
    // this object through its callback. A strong link back would be a cycle
    // that a context stopped mid-transfer never breaks.
    boost::weak_ptr<HttpDownloaderImpl> transfer;
};

bool HttpDownloaderHelperAsync::Impl::eventNotify(const boost::shared_ptr<HttpDownloaderHelperAsync>& self,
                                                  const Callback& callback, HttpDownloaderEvent::Event event,
                                                  const boost::system::error_code& error)
{
    if (event == HttpDownloaderEvent::Opened)
    {
        httpError = error;
        // The body is read whatever the status: callers get error pages too.
        return true;
    }
    // The lock keeps the transfer alive while its headers are read. It comes back empty once a
    // Finished has been handled, so a second one cannot run the callback again.
    const boost::shared_ptr<HttpDownloaderImpl> finished = transfer.lock();
    if (event != HttpDownloaderEvent::Finished || !finished)
        return true;

    headers = finished->GetParsedHeaders();
    // The outcome is judged from the headers as well as the error, so they are stored first.
    lastError = detail::transferOutcome(error, headers);
    content = output->take();
    cookies = ParseHttpCookies(headers);
    // The session is looked up now, not at the start: one replaced during the transfer is the one
    // that sees these headers.
    HttpSessionProcessHeaders(context.session(), url, headers);
    // Reset before the callback, which may start the next request on this helper. Resetting
    // afterwards would drop the new transfer, and its Finished event would be ignored.
    transfer.reset();
    callback(self, !lastError);
    return true;
}

HttpDownloaderHelperAsync::HttpDownloaderHelperAsync(HttpApplicationContext& context)
    : impl_(new Impl(context))
{
}

HttpDownloaderHelperAsync::~HttpDownloaderHelperAsync() = default;

boost::shared_ptr<HttpDownloaderHelperAsync>
HttpDownloaderHelperAsync::create(HttpApplicationContext& context)
{
    return velquor::details::makeShared<HttpDownloaderHelperAsync>(context);
}

void HttpDownloaderHelperAsync::DownloadPage(Callback callback, const std::string& url,
                                             const HttpCookies& cookies, const HttpHeaders& headers,
                                             boost::beast::http::verb verb, const std::string& body)
{
    HttpApplicationContext& context = impl_->context;
    const HttpHeaders list =
        detail::requestHeaders(context.commonHeaders(), cookies, context.session(), url, headers);

    // Needs an object owned by a shared_ptr, which create() provides. Captured below, it keeps the
    // helper, and with it the raw impl pointer, valid until the transfer lets go of the event
    // callback.
    const boost::shared_ptr<HttpDownloaderHelperAsync> self = shared_from_this();
    Impl* const impl = impl_.get();
    HttpDownloaderImpl::EventCallback notify =
        [self, impl, callback](HttpDownloaderEvent::Event event, const boost::system::error_code& error)
    { return impl->eventNotify(self, callback, event, error); };

    impl_->url = url;
    // Taken afresh for each request; without settings the stream keeps the limit it had.
    if (const boost::shared_ptr<HttpConnectionSettings> settings = context.connectionSettings())
        impl_->output->limit(settings->maxBodySize);
    const boost::shared_ptr<HttpDownloaderImpl> transfer = detail::createTransfer(
        context.ioContext(), detail::withHttpsOnly(context.connectionSettings(), impl_->httpsOnly), url,
        impl_->output, std::move(notify), verb, list, body);
    // Must come before Start: the I/O thread may report Finished at once, and eventNotify ignores
    // that event while this pointer is empty, so the caller would never be called back.
    impl_->transfer = transfer;
    // From here on the state belongs to the I/O thread.
    transfer->Start();
}

void HttpDownloaderHelperAsync::DownloadPage(Callback callback, const std::string& url,
                                             const HttpCookies& cookies, const HttpHeaders& headers,
                                             bool head)
{
    DownloadPage(std::move(callback), url, cookies, headers,
                 head ? boost::beast::http::verb::head : boost::beast::http::verb::get, std::string());
}

void HttpDownloaderHelperAsync::DownloadPage(Callback callback, const std::string& url,
                                             const HttpCookies& cookies, bool head)
{
    DownloadPage(std::move(callback), url, cookies, HttpHeaders(), head);
}

void HttpDownloaderHelperAsync::DownloadPage(Callback callback, const std::string& url, bool head)
{
    DownloadPage(std::move(callback), url, HttpCookies(), HttpHeaders(), head);
}

void HttpDownloaderHelperAsync::DownloadPage(Callback callback, const HttpSimpleRequest& request)
{
    // Stored first because the overload called next reads it when it makes the transfer's
    // settings.
    impl_->httpsOnly = request.httpsOnly;
    DownloadPage(std::move(callback), request.url, request.cookies, request.headers, request.method,
                 request.content);
}

void HttpDownloaderHelperAsync::DownloadPage(const HttpSimpleRequest& request, Callback callback)
{
    DownloadPage(std::move(callback), request);
}

// The getters that return references point into state the next request overwrites; copy what has
// to last, or use GetResponse.
const HttpHeaders& HttpDownloaderHelperAsync::GetHeaders() const
{
    return impl_->headers;
}

const std::string& HttpDownloaderHelperAsync::GetContent() const
{
    return impl_->content;
}

const HttpCookies& HttpDownloaderHelperAsync::GetCookies() const
{
    return impl_->cookies;
}

const std::string& HttpDownloaderHelperAsync::GetUrl() const
{
    return impl_->url;
}

boost::system::error_code HttpDownloaderHelperAsync::GetLastError() const
{
    return impl_->lastError;
}

boost::system::error_code HttpDownloaderHelperAsync::GetHttpError() const
{
    return impl_->httpError;
}

HttpSimpleResponse HttpDownloaderHelperAsync::GetResponse() const
{
    // Everything is copied, so the response stays valid after the helper is reused or destroyed.
    HttpSimpleResponse response;
    response.error = impl_->lastError;
    response.httpError = impl_->httpError;
    response.cookies = impl_->cookies;
    response.headers = impl_->headers;
    response.content = impl_->content;
    response.url = impl_->url;
    return response;
}

} // namespace http
} // namespace velquor
