#pragma once

// One transfer from open to end: one HTTP or HTTPS request, or the reading of
// a local "file" URL. It opens under a time-out (retrying a few transient
// failures), follows redirects, reads the body in steps of at most 16384
// bytes into an output stream (decoding a content coding on the way), guards
// every read with an inactivity time-out, slows down while a shared bandwidth
// meter reports its limit, and reports its course as events to one callback.
//
// Everything after Start runs as completions on the thread of the I/O
// context, and so does the callback. Start, Cancel, Pause and Resume may be
// called from any thread. Every pending completion holds the driver, so it
// lives until its last completion has run; create it with boost::make_shared.

#include <chrono>
#include <memory>
#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpBandwidth.h>
#include <velquor/http/HttpDownloader.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/OutputStream.h>

#include <velquor/AsioFwd.h>

namespace velquor
{
namespace http
{

class HttpConnectionSettings;

class HttpDownloaderImpl : public HttpDownloader, public boost::enable_shared_from_this<HttpDownloaderImpl>
{
public:
    // The answer matters for Opened and Redirected only. An empty callback
    // answers true to everything.
    typedef boost::function<bool(HttpDownloaderEvent::Event, const boost::system::error_code&)> EventCallback;

    // Copies the proxy, the redirect limit, the extra CA file and the time
    // values from settings now: later changes reach later transfers only.
    // tlsRetryPause is the wait before a TLS open is tried again after an
    // unexpected record.
    HttpDownloaderImpl(boost::asio::io_context& io, boost::shared_ptr<HttpConnectionSettings> settings,
                       const std::string& url, OutputStreamPtr output, EventCallback callback,
                       std::chrono::milliseconds tlsRetryPause = std::chrono::milliseconds(500));
    ~HttpDownloaderImpl() override;

    HttpDownloaderImpl(const HttpDownloaderImpl&) = delete;
    HttpDownloaderImpl& operator=(const HttpDownloaderImpl&) = delete;

    // The setters belong before Start. A reserved option or header name
    // throws std::logic_error.
    void method(boost::beast::http::verb verb);
    // GET when never set.
    boost::beast::http::verb method() const;
    void SetHeaders(const HttpHeaders& headers);
    // Moved into the request when the caller gives it up; the request is
    // written from it without a further copy.
    void SetContent(std::string content);
    // The body is this file, opened and read while each attempt writes the
    // request; it wins over SetContent.
    void SetContentFile(const std::string& path);
    void setOption(const std::string& name, const std::string& value);
    // Replaces any meter attached before.
    void setBandwidth(HttpBandwidthPtr bandwidth);
    // Keep-alive: once the reply has been read to its end and the server
    // keeps the connection, it waits in the I/O context's idle pool for the
    // next transfer to the same host, port, proxy and trust; a GET or HEAD
    // without a body starts on such an idle connection when there is one,
    // and goes out once more on a new connection when the server turns out
    // to have closed it. Off unless asked for.
    void reuseConnection(bool reuse);

    // Starts the transfer, once.
    void Start();

    // Takes effect at the next read completion; a read in progress goes on.
    void Pause() override;
    // Wakes a parked read. Does nothing when not paused.
    void Resume() override;
    bool paused() const;
    // Closes the connection and ends a throttle, pause or retry wait; the
    // transfer then raises Finished once, with operation_aborted, and writes
    // nothing more.
    void Cancel() override;

    // The response header, one "name: value\n" line per field in received
    // order; empty before it has arrived. Call these on the I/O thread (from
    // the callback, or after Finished).
    std::string GetHeaders() const;
    HttpHeaders GetParsedHeaders() const;
    // The open failed at the proxy: connecting to it or in its handshake
    // (SOCKS, CONNECT), before the site was reached. Its error is then the
    // proxy's, also a status with which the proxy refused a tunnel.
    bool failedAtProxy() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace http
} // namespace velquor
