#pragma once

// The engine's request performers. AsyncHttpRequestPerform runs a request on
// an HTTP stack and delivers the response as a task on the working pool of
// an AsyncContext, the engine main thread. AsyncHttpRequestSession puts a
// session emulator around one: the emulator adds the session's cookies and
// headers to each request on the caller's thread, decides on each redirect
// on the HTTP I/O thread, and records each response on the engine main
// thread just before the caller's callback runs there.
//
// Neither retries nor keeps a time-out of its own (those of the HTTP
// context's connection settings apply). A performer carries one request at
// a time; the engine creates one per request, and may release it right
// after perform: the request keeps what it needs.

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSessionEmulator.h>

namespace velquor
{

class AsyncContext;

class AsyncHttpRequestPerform : public http::HttpRequestPerform,
                                public boost::enable_shared_from_this<AsyncHttpRequestPerform>
{
public:
    // On the context's own HTTP stack. These call getHttpContext(), so they
    // throw std::runtime_error "AsyncContext: deadlock detected" while the
    // context is being disposed.
    static boost::shared_ptr<AsyncHttpRequestPerform> create(const boost::shared_ptr<AsyncContext>& context);
    static boost::shared_ptr<AsyncHttpRequestPerform> create(const boost::shared_ptr<AsyncContext>& context,
                                                             http::HttpRedirectFilter filter);
    // On another HTTP stack, which must outlive the performer; the context
    // only delivers.
    static boost::shared_ptr<AsyncHttpRequestPerform> create(const boost::shared_ptr<AsyncContext>& context,
                                                             http::HttpApplicationContext& httpContext,
                                                             http::HttpRedirectFilter filter);

    // The callback runs on the working thread. It never runs when the
    // context is gone, being disposed or disposed by then: the response is
    // dropped without notice. An empty callback fails there with
    // boost::bad_function_call, reported to the context's exception
    // handler. Throws boost::bad_weak_ptr when the performer is not owned by
    // a shared pointer.
    void perform(const http::HttpSimpleRequest& request, Callback callback) override;
    // The body is moved on to the transfer, not copied.
    void perform(http::HttpSimpleRequest&& request, Callback callback) override;

protected:
    AsyncHttpRequestPerform(const boost::shared_ptr<AsyncContext>& context,
                            http::HttpApplicationContext& httpContext, http::HttpRedirectFilter filter);

private:
    // The callback wrapped to run on the working thread.
    Callback deliverOnWorkingThread(Callback callback);

    // Never keeps the context alive.
    boost::weak_ptr<AsyncContext> context_;
    boost::shared_ptr<http::HttpRequestPerformImpl> inner_;
};

class AsyncHttpRequestSession : public http::HttpRequestPerform
{
public:
    // emulator may be empty: requests then go out unchanged, every redirect
    // is followed and responses go straight to the callback.
    static boost::shared_ptr<AsyncHttpRequestSession> create(const boost::shared_ptr<AsyncContext>& context,
                                                             http::HttpSessionEmulatorPtr emulator);
    static boost::shared_ptr<AsyncHttpRequestSession> create(const boost::shared_ptr<AsyncContext>& context,
                                                             http::HttpSessionEmulatorPtr emulator,
                                                             http::HttpApplicationContext& httpContext);

    // The emulator's processRedirect; true without an emulator. Holds its
    // own reference to the emulator.
    static http::HttpRedirectFilter createRedirectHandler(http::HttpSessionEmulatorPtr emulator);

    // An empty callback is skipped; the emulator still records the response (processResponseTo).
    void perform(const http::HttpSimpleRequest& request, Callback callback) override;
    void perform(http::HttpSimpleRequest&& request, Callback callback) override;

protected:
    AsyncHttpRequestSession(boost::shared_ptr<AsyncHttpRequestPerform> inner,
                            http::HttpSessionEmulatorPtr emulator);

private:
    boost::shared_ptr<AsyncHttpRequestPerform> inner_;
    http::HttpSessionEmulatorPtr emulator_;
};

// Debugging aids, called by nothing in the system.

// The text as a log line quotes it (quoteForLog: at most 1000 bytes, and
// the full length).
std::string trimSize(const std::string& text);
// The request or response line by line to standard output, body cut by
// trimSize. Cookie values and credential-like header values are written as
// "<redacted>"; so are the secret form fields of a request (isSecretName),
// and the values of secret names in a response body and in either URL are
// masked as "***".
void dump(const http::HttpSimpleRequest& request);
void dump(const http::HttpSimpleResponse& response);

} // namespace velquor
