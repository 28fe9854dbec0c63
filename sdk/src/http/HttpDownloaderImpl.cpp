#include "velquor/http/HttpDownloaderImpl.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "../details/CurrentException.h"
#include <velquor/ZqLog.h>
#include <velquor/http/DownloadStream.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDecompressor.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpUtils.h>

namespace velquor
{
namespace http
{

namespace
{
typedef boost::asio::steady_timer Timer;

const std::size_t kReadSize = 16384;
// Each kind of open failure is retried only this often over the driver's
// whole life (one counter for both).
const int kMaxTimeoutRetries = 2;
const int kMaxTlsRetries = 15;

std::ostream& errorLine()
{
    return zq_log_error.print_record_header(*zq_log_error.stream);
}

// OpenSSL's "unexpected record" while the handshake reads: a server that
// was not ready for TLS yet; a new connection usually succeeds.
bool isUnexpectedTlsRecord(const boost::system::error_code& error)
{
    if (error.category() != boost::asio::error::get_ssl_category())
        return false;
    const unsigned long code = static_cast<unsigned long>(static_cast<unsigned int>(error.value()));
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_RECORD;
}

std::chrono::milliseconds millis(std::int32_t value)
{
    return std::chrono::milliseconds(value < 0 ? 0 : value);
}
} // namespace

struct HttpDownloaderImpl::Impl
{
    Impl(HttpDownloaderImpl& owner, boost::asio::io_context& io,
         boost::shared_ptr<HttpConnectionSettings> settings, const std::string& url, OutputStreamPtr output,
         EventCallback callback, std::chrono::milliseconds tlsRetryPause)
        : owner(owner), io(io), stream(boost::make_shared<DownloadStream>(io)), timeoutTimer(io),
          pauseTimer(io), throttleTimer(io), retryTimer(io),
          settings(settings ? settings : boost::make_shared<HttpConnectionSettings>()),
          openTimeout(this->settings->openTimeout), headerTimeout(this->settings->headerTimeout),
          readTimeout(this->settings->readTimeout), limiterTimeout(this->settings->limiterTimeout), url(url),
          output(std::move(output)), callback(std::move(callback)), tlsRetryPause(tlsRetryPause)
    {
    }

    void start();
    void timeout(const boost::system::error_code& error, unsigned wait);
    void waitForDeadline();
    void openDone(const boost::system::error_code& error);
    void opened(const boost::system::error_code& error);
    void readDone(const boost::system::error_code& error, std::size_t bytes);
    void read(const boost::system::error_code& error, std::size_t bytes);
    void resume(const boost::system::error_code& error, std::size_t bytes);
    void cancel();
    bool raise(HttpDownloaderEvent::Event event, const boost::system::error_code& error);
    void finish(const boost::system::error_code& error);
    void armTimeout(std::int32_t ms);
    void disarmTimeout();
    void stop();
    void write(std::size_t bytes);
    bool isPaused() const;

    boost::shared_ptr<HttpDownloaderImpl> self() { return owner.shared_from_this(); }

    HttpDownloaderImpl& owner;
    boost::asio::io_context& io;
    boost::shared_ptr<DownloadStream> stream;
    // Guards the open and each read. Reads only move the deadline; the
    // timer wakes at the old one and waits on for the rest, so a read costs
    // no timer call.
    Timer timeoutTimer;
    Timer::time_point deadline = Timer::time_point::max();
    bool timeoutWaiting = false;
    // Numbers the waits, so that a wait replaced after it had already
    // expired knows it is no longer the current one.
    unsigned timeoutWait = 0;
    // Never expires: a parked read waits until Resume or Cancel cancels it.
    Timer pauseTimer;
    Timer throttleTimer;
    Timer retryTimer;
    boost::shared_ptr<HttpConnectionSettings> settings;
    // Copied at creation: the I/O thread must not read values another
    // thread may be changing.
    const std::int32_t openTimeout;
    const std::int32_t headerTimeout;
    const std::int32_t readTimeout;
    const std::int32_t limiterTimeout;
    std::string url;
    OutputStreamPtr output;
    EventCallback callback;
    mutable boost::mutex pauseMutex;
    bool paused = false;
    std::array<char, kReadSize> buffer;
    int openRetries = 0;
    HttpBandwidthPtr bandwidth;
    // Held from the start to the end: the meter times its windows only
    // while a transfer runs.
    boost::shared_ptr<void> measured;
    std::uint64_t received = 0;
    std::int64_t finishLimit = 0;
    bool stopAfterHeader = false;
    bool head = false;
    std::chrono::milliseconds tlsRetryPause;
    // Only touched on the I/O thread.
    bool cancelled = false;
    // Finished raised, or Opened refused: nothing more happens.
    bool done = false;
};

// --- events -----------------------------------------------------------------------

bool HttpDownloaderImpl::Impl::raise(HttpDownloaderEvent::Event event, const boost::system::error_code& error)
{
    if (!callback)
        return true;
    try
    {
        return callback(event, error);
    }
    catch (...)
    {
        errorLine() << "HttpDownloaderImpl::doEventNotify " << velquor::details::currentExceptionText()
                    << std::endl;
        return true;
    }
}

void HttpDownloaderImpl::Impl::stop()
{
    done = true;
    measured.reset();
    deadline = Timer::time_point::max();
    // The wait would hold the driver until it expires.
    timeoutTimer.cancel();
}

void HttpDownloaderImpl::Impl::finish(const boost::system::error_code& error)
{
    if (done)
        return;
    stop();
    // The connection ends with the transfer, not when its last handler lets
    // the driver go: a caller that starts another transfer on hearing of
    // this one's end must not hold both connections.
    boost::system::error_code ignored;
    stream->close(ignored);
    raise(HttpDownloaderEvent::Finished, error);
}

// --- time-out -------------------------------------------------------------------

void HttpDownloaderImpl::Impl::armTimeout(std::int32_t ms)
{
    deadline = Timer::clock_type::now() + millis(ms);
    // A wait that ends before the deadline waits on; only a later one must
    // be replaced (the open and read time-outs differ).
    if (timeoutWaiting && timeoutTimer.expiry() <= deadline)
        return;
    waitForDeadline();
}

void HttpDownloaderImpl::Impl::waitForDeadline()
{
    timeoutWaiting = true;
    timeoutTimer.expires_at(deadline);
    timeoutTimer.async_wait([self = self(), this, wait = ++timeoutWait](const boost::system::error_code& e)
                            { timeout(e, wait); });
}

void HttpDownloaderImpl::Impl::disarmTimeout()
{
    deadline = Timer::time_point::max();
}

void HttpDownloaderImpl::Impl::timeout(const boost::system::error_code& error, unsigned wait)
{
    // Replaced by a new wait, or the transfer is over.
    if (error == boost::asio::error::operation_aborted || wait != timeoutWait)
        return;
    timeoutWaiting = false;
    if (done || deadline == Timer::time_point::max())
        return;
    if (Timer::clock_type::now() < deadline)
        return waitForDeadline();
    errorLine() << "HttpDownloaderImpl::handleTimeout: " << error.category().name() << ":" << error.value()
                << std::endl;
    boost::system::error_code ignored;
    stream->close(ignored);
}

// --- open -------------------------------------------------------------------------

void HttpDownloaderImpl::Impl::start()
{
    if (done)
        return;
    if (cancelled)
        return finish(boost::asio::error::operation_aborted);

    finishLimit = stream->getOption("interruptOnFinishRange", std::int64_t(0));
    stopAfterHeader = stream->getOption("interruptOnHeaders", false);
    head = stream->getOption("method", boost::beast::http::verb::get) == boost::beast::http::verb::head;

    if (!DownloadStream::isValidUrl(url))
        return finish(boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    if (bandwidth && !measured)
        measured = bandwidth->measureTransfer();

    boost::weak_ptr<HttpDownloaderImpl> weak = self();
    stream->onRedirect(
        [weak](const std::string&, const std::string&)
        {
            const boost::shared_ptr<HttpDownloaderImpl> driver = weak.lock();
            return driver ? driver->impl_->raise(HttpDownloaderEvent::Redirected, boost::system::error_code())
                          : true;
        });
    // The header has a deadline of its own from the moment the request is
    // out; bytes that trickle in do not move it, and it never reaches past
    // the open deadline.
    stream->onRequestSent(
        [this]
        {
            if (deadline != Timer::time_point::max() &&
                Timer::clock_type::now() + millis(headerTimeout) < deadline)
                armTimeout(headerTimeout);
        });

    // Any bytes of the body count as life: the read time-out is the longest
    // silence, however slowly a buffer fills. Only a pending read (which
    // holds the driver) reports progress.
    stream->onReadProgress(
        [this]
        {
            if (deadline != Timer::time_point::max())
                deadline = Timer::clock_type::now() + millis(readTimeout);
        });

    const auto op = boost::make_shared<DownloadStream::OpenCoro>(
        *stream, url, [self = self(), this](const boost::system::error_code& e) { openDone(e); });
    op->start();
    armTimeout(openTimeout);
}

void HttpDownloaderImpl::Impl::openDone(const boost::system::error_code& error)
{
    disarmTimeout();
    if (done)
        return;

    if (error == boost::asio::error::timed_out && !cancelled)
    {
        boost::system::error_code ignored;
        stream->close(ignored);
        errorLine() << "HttpDownloaderImpl::handleOpen: ERROR_SEM_TIMEOUT" << std::endl;
        // A probe may ask for none: its one time-out is the answer.
        const unsigned retries =
            stream->getOption("timedOutOpenRetries", static_cast<unsigned>(kMaxTimeoutRetries));
        if (static_cast<unsigned>(++openRetries) <= retries)
            return start();
    }
    if (isUnexpectedTlsRecord(error) && !cancelled)
    {
        boost::system::error_code ignored;
        stream->close(ignored);
        if (++openRetries <= kMaxTlsRetries)
        {
            retryTimer.expires_after(tlsRetryPause);
            retryTimer.async_wait(
                [self = self(), this](const boost::system::error_code& e)
                {
                    if (e == boost::asio::error::operation_aborted || cancelled)
                    {
                        errorLine() << "HttpDownloaderImpl::handleOpen: operation_aborted" << std::endl;
                        return finish(boost::asio::error::operation_aborted);
                    }
                    errorLine() << "HttpDownloaderImpl::handleOpen: SSL 0x140940f5 RETRY" << std::endl;
                    start();
                });
            return;
        }
    }

    try
    {
        opened(error);
    }
    catch (...)
    {
        errorLine() << "HttpDownloaderImpl::handleRead: " << velquor::details::currentExceptionText()
                    << std::endl;
        finish(http::error::handler_threw);
    }
}

void HttpDownloaderImpl::Impl::opened(const boost::system::error_code& error)
{
    if (!raise(HttpDownloaderEvent::Opened, error))
        return stop();
    if (stopAfterHeader)
        return finish(boost::asio::error::eof);

    const HttpHeaders& fields = stream->headers();
    const HttpHeaders::const_iterator coding = fields.Find("Content-Encoding");
    if (coding != fields.items.end())
    {
        output = HttpDecompressor::create(coding->value, output);
        if (!output)
            return finish(boost::asio::error::no_protocol_option);
    }
    readDone(boost::system::error_code(), 0);
}

// --- body -----------------------------------------------------------------------

bool HttpDownloaderImpl::Impl::isPaused() const
{
    boost::lock_guard<boost::mutex> lock(pauseMutex);
    return paused;
}

void HttpDownloaderImpl::Impl::write(std::size_t bytes)
{
    received += bytes;
    if (output && bytes > 0)
        output->write(static_cast<unsigned int>(bytes), buffer.data());
}

void HttpDownloaderImpl::Impl::readDone(const boost::system::error_code& error, std::size_t bytes)
{
    try
    {
        read(error, bytes);
    }
    catch (const boost::system::system_error& e)
    {
        // A refused disk write keeps its own error, so the caller sees it.
        errorLine() << "HttpDownloaderImpl::handleRead: " << velquor::details::currentExceptionText()
                    << std::endl;
        finish(e.code());
    }
    catch (...)
    {
        errorLine() << "HttpDownloaderImpl::handleRead: " << velquor::details::currentExceptionText()
                    << std::endl;
        finish(http::error::handler_threw);
    }
}

void HttpDownloaderImpl::Impl::read(const boost::system::error_code& error, std::size_t bytes)
{
    disarmTimeout();
    if (done)
        return;
    // Nothing more is written after Cancel, whatever a read still brought
    // (the connection layer may hold body bytes it had read ahead), and the
    // owner learns of it in one way, not by the error of whichever step met
    // the closed socket.
    if (cancelled)
        return finish(boost::asio::error::operation_aborted);

    if (isPaused())
    {
        raise(HttpDownloaderEvent::Paused, boost::system::error_code());
        pauseTimer.expires_at(Timer::time_point::max());
        pauseTimer.async_wait([self = self(), this, error, bytes](const boost::system::error_code&)
                              { resume(error, bytes); });
        return;
    }

    if (stopAfterHeader)
        return finish(boost::asio::error::eof);

    if (head && bytes == 0)
        return finish(isSslShortRead(error) ? boost::system::error_code(boost::asio::error::eof) : error);

    if (error)
    {
        if (error == boost::asio::error::eof)
        {
            write(bytes);
            if (output)
                output->flush();
            return finish(error);
        }
        // Bytes that came with a failure arrived all the same: a body
        // framed by a TLS close without close-notify ends this way, and a
        // resumed download goes on from the last byte written.
        write(bytes);
        if (error != boost::beast::http::error::need_buffer)
            return finish(error);
    }

    if (bandwidth)
    {
        bandwidth->notifyReceived(bytes);
        if (bandwidth->exceedBandwidth())
        {
            throttleTimer.expires_after(millis(limiterTimeout));
            throttleTimer.async_wait([self = self(), this](const boost::system::error_code&)
                                     { readDone(boost::system::error_code(), 0); });
            return;
        }
    }

    if (finishLimit > 0 && received >= static_cast<std::uint64_t>(finishLimit))
        return finish(boost::asio::error::eof);

    stream->asyncReadSome(buffer.data(), buffer.size(),
                          [self = self(), this](const boost::system::error_code& e, std::size_t n)
                          { readDone(e, n); });
    armTimeout(readTimeout);
}

void HttpDownloaderImpl::Impl::resume(const boost::system::error_code& error, std::size_t bytes)
{
    if (done)
        return;
    // Cancelled while parked: the parked result is dropped, and the owner
    // still learns that the transfer is over.
    if (cancelled || !stream->isOpen())
        return finish(boost::asio::error::operation_aborted);
    raise(HttpDownloaderEvent::Resumed, boost::system::error_code());
    readDone(error, bytes);
}

void HttpDownloaderImpl::Impl::cancel()
{
    cancelled = true;
    throttleTimer.cancel();
    pauseTimer.cancel();
    retryTimer.cancel();
    boost::system::error_code ignored;
    stream->close(ignored);
}

// --- public -----------------------------------------------------------------------

HttpDownloaderImpl::HttpDownloaderImpl(boost::asio::io_context& io,
                                       boost::shared_ptr<HttpConnectionSettings> settings,
                                       const std::string& url, OutputStreamPtr output, EventCallback callback,
                                       std::chrono::milliseconds tlsRetryPause)
    : impl_(new Impl(*this, io, std::move(settings), url, std::move(output), std::move(callback),
                     tlsRetryPause))
{
    DownloadStream& stream = *impl_->stream;
    const HttpProxySettings proxy = impl_->settings->proxy();
    if (proxy.inEffect())
    {
        stream.setOption("proxy", true);
        stream.setOption("proxy.type", proxy.type);
        stream.setOption("proxy.address", proxy.address);
        stream.setOption("proxy.port", proxy.port);
        if (!proxy.user.empty())
        {
            stream.setOption("proxy.user", proxy.user);
            stream.setOption("proxy.password", proxy.password);
        }
    }
    else
    {
        stream.setOption("proxy", false);
    }
    // -1 reads as the largest unsigned value: every redirect is followed.
    stream.setOption("max_redirects", static_cast<unsigned>(impl_->settings->maxRedirects));
    stream.setOption("https_only", impl_->settings->httpsOnly.load());
    const std::string caFile = impl_->settings->caFile;
    if (!caFile.empty())
        stream.setOption("ca_file", caFile);
    for (const auto& entry : *impl_->settings->connectTo.snapshot())
        stream.setOption("connect_to." + entry.first, entry.second);
}

HttpDownloaderImpl::~HttpDownloaderImpl() = default;

void HttpDownloaderImpl::method(boost::beast::http::verb verb)
{
    impl_->stream->setOption("method", verb);
}

boost::beast::http::verb HttpDownloaderImpl::method() const
{
    return impl_->stream->getOption("method", boost::beast::http::verb::get);
}

void HttpDownloaderImpl::SetHeaders(const HttpHeaders& headers)
{
    for (const HttpHeader& header : headers.items)
        impl_->stream->addHeader(header.name, header.value);
}

void HttpDownloaderImpl::SetContent(std::string content)
{
    impl_->stream->setOption("content", std::move(content));
}

void HttpDownloaderImpl::SetContentFile(const std::string& path)
{
    impl_->stream->setOption("content_file", path);
}

void HttpDownloaderImpl::setOption(const std::string& name, const std::string& value)
{
    impl_->stream->setOption(name, value);
}

void HttpDownloaderImpl::setBandwidth(HttpBandwidthPtr bandwidth)
{
    impl_->bandwidth = std::move(bandwidth);
}

void HttpDownloaderImpl::reuseConnection(bool reuse)
{
    impl_->stream->setOption("reuse_connection", reuse);
}

void HttpDownloaderImpl::Start()
{
    // Timers and the stream have no lock: everything runs on the I/O thread.
    boost::asio::post(impl_->io, [self = shared_from_this()] { self->impl_->start(); });
}

void HttpDownloaderImpl::Pause()
{
    boost::lock_guard<boost::mutex> lock(impl_->pauseMutex);
    impl_->paused = true;
}

void HttpDownloaderImpl::Resume()
{
    boost::lock_guard<boost::mutex> lock(impl_->pauseMutex);
    if (!impl_->paused)
        return;
    impl_->paused = false;
    boost::asio::post(impl_->io, [self = shared_from_this()] { self->impl_->pauseTimer.cancel(); });
}

bool HttpDownloaderImpl::paused() const
{
    return impl_->isPaused();
}

void HttpDownloaderImpl::Cancel()
{
    // Posted even from the I/O thread, so that a Cancel from the callback
    // finds the wait the driver is about to park in.
    boost::asio::post(impl_->io, [self = shared_from_this()] { self->impl_->cancel(); });
}

std::string HttpDownloaderImpl::GetHeaders() const
{
    std::string text;
    for (const HttpHeader& header : impl_->stream->headers().items)
        text += header.name + ": " + header.value + "\n";
    return text;
}

HttpHeaders HttpDownloaderImpl::GetParsedHeaders() const
{
    return impl_->stream->headers();
}

bool HttpDownloaderImpl::failedAtProxy() const
{
    return impl_->stream->failedAtProxy();
}

} // namespace http
} // namespace velquor
