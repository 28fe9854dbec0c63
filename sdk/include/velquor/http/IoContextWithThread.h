#pragma once

// An I/O context together with the one thread that runs it for the object's
// whole life. Every socket, timer and transfer of an HTTP application context
// completes on this thread. Exceptions escaping a completion are reported and
// the context runs on.

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsioFwd.h>

namespace velquor
{
namespace http
{

class IoContextWithThread
{
public:
    // Called on the I/O thread for every exception that escapes a
    // completion; it must not throw.
    typedef boost::function<void(boost::exception_ptr)> ExceptionHandler;

    // The context exists and its thread runs before this returns. A failure
    // to start the thread throws boost::thread_resource_error.
    static boost::shared_ptr<IoContextWithThread> create(ExceptionHandler handler);

    // Stops the context and joins the thread; handlers still queued are
    // destroyed without running. Dropping the last reference on the I/O
    // thread itself is allowed: the thread then ends on its own, frees the
    // context once it has left it, and is joined later, at the latest when
    // the process exits. The exit also stops every context still running
    // (one a transfer under way still holds) and joins its thread before it
    // tears down the logger and OpenSSL.
    ~IoContextWithThread();

    IoContextWithThread(const IoContextWithThread&) = delete;
    IoContextWithThread& operator=(const IoContextWithThread&) = delete;

    boost::asio::io_context& ioContext();

protected:
    explicit IoContextWithThread(ExceptionHandler handler);

private:
    struct State;
    boost::shared_ptr<State> state_;
};

} // namespace http
} // namespace velquor
