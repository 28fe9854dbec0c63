#include "velquor/http/HttpApplicationContext.h"

#include <mutex>
#include <utility>

#include <boost/make_shared.hpp>

#include "velquor/http/HttpBandwidth.h"
#include "velquor/http/HttpConnectionSettings.h"
#include "velquor/http/HttpSessionEmulator.h"
#include "velquor/http/IoContextWithThread.h"

namespace velquor
{
namespace http
{

namespace
{
constexpr int kBandwidthWindowMs = 1000;
} // namespace

// Released in reverse: emulator, headers, settings, meter, I/O thread.
struct HttpApplicationContext::State
{
    // Guards the three replaceable parts: engine threads set them while I/O
    // threads read them for new transfers.
    mutable std::mutex mutex;
    boost::shared_ptr<IoContextWithThread> io;
    boost::shared_ptr<HttpBandwidth> bandwidth;
    boost::shared_ptr<HttpConnectionSettings> settings;
    HttpHeaders headers;
    boost::shared_ptr<HttpSessionEmulator> session;

    // A copy's parts as the copy constructor describes them.
    std::unique_ptr<State> copy() const
    {
        std::unique_ptr<State> state(new State);
        state->io = io;
        state->bandwidth = bandwidth;
        boost::shared_ptr<HttpConnectionSettings> sourceSettings;
        boost::shared_ptr<HttpSessionEmulator> sourceSession;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sourceSettings = settings;
            sourceSession = session;
        }
        if (sourceSettings)
            state->settings = boost::make_shared<HttpConnectionSettings>(*sourceSettings);
        if (sourceSession)
            state->session = sourceSession->clone();
        return state;
    }
};

HttpApplicationContext::HttpApplicationContext(ExceptionHandler handler) : state_(new State)
{
    state_->io = IoContextWithThread::create(std::move(handler));
    state_->settings = boost::make_shared<HttpConnectionSettings>();
    state_->bandwidth = HttpBandwidth::create(state_->io->ioContext(), kBandwidthWindowMs);
    state_->bandwidth->start();
}

HttpApplicationContext::HttpApplicationContext(const HttpApplicationContext& other)
    : state_(other.state_->copy())
{
}

HttpApplicationContext& HttpApplicationContext::operator=(const HttpApplicationContext& other)
{
    if (this != &other)
        state_ = other.state_->copy();
    return *this;
}

HttpApplicationContext::HttpApplicationContext(HttpApplicationContext&& other) noexcept = default;
HttpApplicationContext& HttpApplicationContext::operator=(HttpApplicationContext&& other) noexcept = default;
HttpApplicationContext::~HttpApplicationContext()
{
    // Engine threads may have read the parts under the lock moments ago (a
    // request started while the engine was being disposed): taking it orders
    // those reads before the parts go, and waits out one still inside.
    if (state_)
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
    }
}

boost::shared_ptr<HttpConnectionSettings> HttpApplicationContext::connectionSettings() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->settings;
}

void HttpApplicationContext::connectionSettings(boost::shared_ptr<HttpConnectionSettings> settings)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->settings.swap(settings);
    // The old settings are released after the lock, outside it.
}

boost::shared_ptr<HttpSessionEmulator> HttpApplicationContext::session() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->session;
}

void HttpApplicationContext::session(boost::shared_ptr<HttpSessionEmulator> emulator)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->session.swap(emulator);
}

HttpHeaders HttpApplicationContext::commonHeaders() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->headers;
}

void HttpApplicationContext::commonHeaders(const HttpHeaders& headers)
{
    HttpHeaders copy = headers;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->headers.items.swap(copy.items);
}

std::string HttpApplicationContext::userAgent() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return GetHttpHeaderValue(state_->headers, "user-agent");
}

void HttpApplicationContext::userAgent(const std::string& text)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->headers.SetHeader("User-Agent", text);
}

boost::asio::io_context& HttpApplicationContext::ioContext() const
{
    return state_->io->ioContext();
}

boost::shared_ptr<HttpBandwidth> HttpApplicationContext::bandwidth() const
{
    return state_->bandwidth;
}

} // namespace http
} // namespace velquor
