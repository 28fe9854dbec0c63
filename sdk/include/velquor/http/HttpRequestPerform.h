#pragma once

// The interface through which one HTTP request is sent and its response
// received later, and the plain performer that runs it as one transfer on
// the I/O thread of an HTTP application context.

#include <memory>
#include <sstream>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpDownloader.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{

class StringOutputStream;

namespace http
{

class HttpApplicationContext;
class HttpDownloaderImpl;

class HttpRequestPerform
{
public:
    typedef boost::function<void(const HttpSimpleResponse& response)> Callback;

    HttpRequestPerform() = default;
    HttpRequestPerform(const HttpRequestPerform&) = delete;
    HttpRequestPerform& operator=(const HttpRequestPerform&) = delete;
    virtual ~HttpRequestPerform();

    // Starts the request; the callback is called once with the response.
    virtual void perform(const HttpSimpleRequest& request, Callback callback) = 0;
    // The same for a request the caller gives up. A performer that changes
    // the request before sending it (a session adds its cookies) changes
    // this one instead of a copy: a photo upload carries megabytes.
    virtual void perform(HttpSimpleRequest&& request, Callback callback);
};

typedef boost::shared_ptr<HttpRequestPerform> HttpRequestPerformPtr;

// Asked with the headers of each redirect response; true follows it. An
// empty filter follows every redirect.
typedef boost::function<bool(const HttpHeaders& headers)> HttpRedirectFilter;

// One request at a time: wait for the callback before the next perform, or
// create one performer per request. While a request runs, its transfer holds
// the performer, so the creator may release it right after perform. The
// HTTP context must outlive the performer.
class HttpRequestPerformImpl : public HttpRequestPerform,
                               public boost::enable_shared_from_this<HttpRequestPerformImpl>
{
public:
    static boost::shared_ptr<HttpRequestPerformImpl> create(HttpApplicationContext& httpContext,
                                                            HttpRedirectFilter filter);

    // May be called on any thread; the callback, the filter and the events
    // run on the context's I/O thread. Headers: the context's common headers,
    // a "Cookie" header for the request's cookies, then the request's own
    // headers on top. The response's error is the open's error (a
    // connection, proxy or TLS failure, or a status other than 200 as a
    // "velquor.http" error) when the open failed, else the error that ended
    // the body (success when all of it arrived); url is the last redirect
    // target, or the request URL. Throws boost::bad_weak_ptr when the
    // performer is not owned by a shared pointer.
    void perform(const HttpSimpleRequest& request, Callback callback) override;
    // The body is moved into the transfer, not copied.
    void perform(HttpSimpleRequest&& request, Callback callback) override;

protected:
    HttpRequestPerformImpl(HttpApplicationContext& httpContext, HttpRedirectFilter filter);

private:
    struct Outcome;

    // The request with `body` in place of its content.
    void start(const HttpSimpleRequest& request, std::string body, Callback callback);

    bool eventNotify(const boost::shared_ptr<Outcome>& outcome, const Callback& callback,
                     HttpDownloaderEvent::Event event, const boost::system::error_code& error);

    HttpApplicationContext& httpContext_;
    boost::shared_ptr<StringOutputStream> output_;
    // Weak: the transfer keeps itself and, through its callback, this
    // object; a strong link back would outlive a context stopped mid-transfer.
    boost::weak_ptr<HttpDownloaderImpl> transfer_;
    HttpRedirectFilter filter_;
    std::string url_;
};

} // namespace http
} // namespace velquor
