#pragma once

// The handle through which the rest of the system reaches the HTTP stack:
// the I/O thread every transfer runs on, the bandwidth meter, the connection
// settings, the headers merged into every request and the optional session
// emulator.
//
// Copies share the I/O thread and the meter (both end with the last copy);
// a copy gets its own copy of the settings, a clone of the session emulator
// and empty common headers. A moved-from context may only be destroyed or
// assigned to.
//
// Setters and getters may be called from any thread: getters hand out
// shared pointers or copies, never references into the context.

#include <memory>
#include <string>

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpHeaders.h>

#include <velquor/AsioFwd.h>

namespace velquor
{
namespace http
{

class HttpBandwidth;
class HttpConnectionSettings;
class HttpSessionEmulator;

class HttpApplicationContext
{
public:
    // Receives, on the I/O thread, exceptions that escape its handlers; it
    // must not throw.
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;

    // Starts the I/O thread and the meter (1000 ms window); default
    // connection settings, no common headers, no session emulator.
    explicit HttpApplicationContext(ExceptionHandler handler);

    HttpApplicationContext(const HttpApplicationContext& other);
    HttpApplicationContext& operator=(const HttpApplicationContext& other);
    HttpApplicationContext(HttpApplicationContext&& other) noexcept;
    HttpApplicationContext& operator=(HttpApplicationContext&& other) noexcept;
    // May run on the I/O thread itself (a handler holding the last copy).
    ~HttpApplicationContext();

    // Shared: changes through it reach transfers created afterwards. May be
    // empty once an empty pointer was set.
    boost::shared_ptr<HttpConnectionSettings> connectionSettings() const;
    void connectionSettings(boost::shared_ptr<HttpConnectionSettings> settings);

    // Empty when none.
    boost::shared_ptr<HttpSessionEmulator> session() const;
    void session(boost::shared_ptr<HttpSessionEmulator> emulator);

    HttpHeaders commonHeaders() const;
    void commonHeaders(const HttpHeaders& headers);

    // The first common header named user-agent in any case; "" when none.
    std::string userAgent() const;
    // Sets that entry, or appends "User-Agent".
    void userAgent(const std::string& text);

    // Run by the I/O thread; shared by every copy.
    boost::asio::io_context& ioContext() const;
    boost::shared_ptr<HttpBandwidth> bandwidth() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace http
} // namespace velquor
