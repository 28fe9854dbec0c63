/*
 * Sends HTTP requests and moves each reply off the HTTP I/O thread before the caller's callback
 * sees it. The plain performer wraps the callback, passes the request to an inner performer and,
 * when the reply comes, queues a task on the context with its own copy of the response. The
 * session layer sits on top: its emulator amends the request before it goes out, judges redirects
 * and takes in the response ahead of the caller. The printing functions at the end replace the
 * values they take for secret on the way to standard output.
 */
#include "velquor/http/AsyncHttpRequestPerform.h"

#include <iostream>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/make_shared.hpp>

#include "../details/MakeSharedHelper.h"
#include "velquor/AsyncContext.h"
#include "velquor/Redaction.h"
#include "velquor/http/HttpApplicationContext.h"

namespace velquor
{

// --- AsyncHttpRequestPerform ------------------------------------------------------

AsyncHttpRequestPerform::AsyncHttpRequestPerform(const boost::shared_ptr<AsyncContext>& context,
                                                 http::HttpApplicationContext& httpContext,
                                                 http::HttpRedirectFilter filter)
    : context_(context), inner_(http::HttpRequestPerformImpl::create(httpContext, std::move(filter)))
{
}

boost::shared_ptr<AsyncHttpRequestPerform>
AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context)
{
    return create(context, http::HttpRedirectFilter());
}

boost::shared_ptr<AsyncHttpRequestPerform>
AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context,
                                http::HttpRedirectFilter filter)
{
    return create(context, context->getHttpContext(), std::move(filter));
}

boost::shared_ptr<AsyncHttpRequestPerform>
AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context,
                                http::HttpApplicationContext& httpContext, http::HttpRedirectFilter filter)
{
    return velquor::details::makeShared<AsyncHttpRequestPerform>(context, httpContext, std::move(filter));
}

AsyncHttpRequestPerform::Callback AsyncHttpRequestPerform::deliverOnWorkingThread(Callback callback)
{
    // Works only on an object already owned by a shared pointer, which create() sees to.
    const boost::shared_ptr<AsyncHttpRequestPerform> self = shared_from_this();
    // On the HTTP I/O thread; holds this performer until the response is
    // delivered or dropped.
    return [self, callback](const http::HttpSimpleResponse& response)
    {
        // The context is held weakly, so a request in flight does not keep it alive; once it is
        // gone the reply is dropped and the callback never runs.
        const boost::shared_ptr<AsyncContext> context = self->context_.lock();
        if (!context)
            return;
        // Copied once: the task is moved and copied on its way to the pool,
        // and a reply may be a picture or a page.
        const auto shared = boost::make_shared<const http::HttpSimpleResponse>(response);
        // The response reference is good only while this task holds the shared copy; a callback
        // that needs it later has to copy it.
        context->runAsync([callback, shared] { callback(*shared); });
    };
}

void AsyncHttpRequestPerform::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    inner_->perform(request, deliverOnWorkingThread(std::move(callback)));
}

void AsyncHttpRequestPerform::perform(http::HttpSimpleRequest&& request, Callback callback)
{
    inner_->perform(std::move(request), deliverOnWorkingThread(std::move(callback)));
}

// --- AsyncHttpRequestSession ------------------------------------------------------

AsyncHttpRequestSession::AsyncHttpRequestSession(boost::shared_ptr<AsyncHttpRequestPerform> inner,
                                                 http::HttpSessionEmulatorPtr emulator)
    : inner_(std::move(inner)), emulator_(std::move(emulator))
{
}

boost::shared_ptr<AsyncHttpRequestSession>
AsyncHttpRequestSession::create(const boost::shared_ptr<AsyncContext>& context,
                                http::HttpSessionEmulatorPtr emulator)
{
    // The handler copies the pointer here, before the next line moves it into the session, so the
    // filter and the session share one emulator.
    auto inner = AsyncHttpRequestPerform::create(context, createRedirectHandler(emulator));
    return velquor::details::makeShared<AsyncHttpRequestSession>(std::move(inner), std::move(emulator));
}

boost::shared_ptr<AsyncHttpRequestSession>
AsyncHttpRequestSession::create(const boost::shared_ptr<AsyncContext>& context,
                                http::HttpSessionEmulatorPtr emulator,
                                http::HttpApplicationContext& httpContext)
{
    auto inner = AsyncHttpRequestPerform::create(context, httpContext, createRedirectHandler(emulator));
    return velquor::details::makeShared<AsyncHttpRequestSession>(std::move(inner), std::move(emulator));
}

// The returned filter owns a share of the emulator and may outlive the session. With no emulator
// it lets each redirect through.
http::HttpRedirectFilter AsyncHttpRequestSession::createRedirectHandler(http::HttpSessionEmulatorPtr emulator)
{
    return [emulator](const http::HttpHeaders& headers)
    { return emulator ? emulator->processRedirect(headers) : true; };
}

void AsyncHttpRequestSession::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    // Copies the request because the emulator amends what is sent; the caller's object stays as it
    // was.
    perform(http::HttpSimpleRequest(request), std::move(callback));
}

void AsyncHttpRequestSession::perform(http::HttpSimpleRequest&& request, Callback callback)
{
    // The response callback captures this local pointer rather than the session, so the session
    // may be destroyed while a request is under way.
    const http::HttpSessionEmulatorPtr emulator = emulator_;
    // The response is recorded with the request it answers: another request
    // of the session may have gone out meanwhile. The body stays with the
    // transfer.
    boost::shared_ptr<http::HttpSimpleRequest> sent;
    if (emulator)
    {
        // Must come before the fields are copied: what is recorded is then the request as the
        // emulator left it, not as the caller passed it.
        emulator->updateRequest(request);
        sent = boost::make_shared<http::HttpSimpleRequest>();
        sent->url = request.url;
        sent->method = request.method;
        sent->cookies = request.cookies;
        sent->headers = request.headers;
    }
    // The request is moved away here, so sent has to be filled before. It is set exactly when
    // emulator is, so one test in the callback covers both.
    inner_->perform(std::move(request),
                    [emulator, sent, callback](const http::HttpSimpleResponse& response)
                    {
                        if (emulator)
                            emulator->processResponseTo(*sent, response);
                        // Runs after the emulator has taken in the response, so a request started
                        // from the callback finds the session updated. An empty callback is
                        // allowed.
                        if (callback)
                            callback(response);
                    });
}

// --- diagnostics ----------------------------------------------------------------

namespace
{
const char kRedacted[] = "<redacted>";

// Values that open a session or an account are never printed.
bool isSecretHeader(const std::string& name)
{
    // Header names compare without regard to case. The substring test also catches
    // Proxy-Authorization, while the two cookie names must match whole.
    return boost::algorithm::iequals(name, "cookie") || boost::algorithm::iequals(name, "set-cookie") ||
           boost::algorithm::icontains(name, "authorization") || isSecretName(name);
}

// "name=value&..." with secret values replaced; text that is no form (no
// "=") comes out as it went in.
std::string redactForm(const std::string& content)
{
    std::string out;
    std::size_t begin = 0;
    // The bound is inclusive, so empty content and a trailing "&" get a pass with an empty field,
    // which adds nothing: for "a=1&" the second pass starts at 4, the size, and leaves begin at 5.
    while (begin <= content.size())
    {
        std::size_t end = content.find('&', begin);
        if (end == std::string::npos)
            end = content.size();
        const std::string field = content.substr(begin, end - begin);
        // Only the first "=" splits a field, so a value holding more of them is replaced whole: if
        // isSecretName accepts "k", "k=a=b" comes out as "k=<redacted>".
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos && isSecretName(field.substr(0, equals)))
            out += field.substr(0, equals + 1) + kRedacted;
        else
            out += field;
        if (end < content.size())
            out += '&';
        begin = end + 1;
    }
    return out;
}

void dumpHeaders(const http::HttpHeaders& headers)
{
    for (const http::HttpHeader& header : headers.items)
        std::cout << header.name << ": " << (isSecretHeader(header.name) ? kRedacted : header.value)
                  << std::endl;
}
} // namespace

std::string trimSize(const std::string& text)
{
    return quoteForLog(text);
}

void dump(const http::HttpSimpleRequest& request)
{
    std::cout << "REQUEST: " << boost::beast::http::to_string(request.method) << std::endl;
    std::cout << redactTokens(request.url) << std::endl;
    for (const auto& cookie : request.cookies.values)
        std::cout << "Cookie:" << cookie.first << "=" << kRedacted << std::endl;
    dumpHeaders(request.headers);
    // A JSON body's members follow the same rule as a form's fields.
    const bool json = !request.content.empty() && (request.content[0] == '{' || request.content[0] == '[');
    // The first character alone picks the path: a body starting with "{" or "[" is cut and then
    // masked, while "a=1&b=2" is masked field by field and then cut. An empty body takes the form
    // path.
    std::cout << "CONTENT: "
              << (json ? redactTokens(trimSize(request.content)) : trimSize(redactForm(request.content)))
              << std::endl;
}

void dump(const http::HttpSimpleResponse& response)
{
    std::cout << "RESPONSE: (" << redactTokens(response.url) << ")" << std::endl;
    std::cout << "CODE: " << response.error.category().name() << ":" << response.error.value() << std::endl;
    dumpHeaders(response.headers);
    // Cut first: the masking's regular expression need not walk megabytes.
    std::cout << "CONTENT: " << redactTokens(trimSize(response.content)) << std::endl;
}

} // namespace velquor
