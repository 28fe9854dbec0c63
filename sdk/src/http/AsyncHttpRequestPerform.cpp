#include "velquor/http/AsyncHttpRequestPerform.h"

#include <iostream>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/beast/http/verb.hpp>

#include "../details/MakeSharedHelper.h"
#include "velquor/AsyncContext.h"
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

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context)
{
    return create(context, http::HttpRedirectFilter());
}

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context,
                                                                           http::HttpRedirectFilter filter)
{
    return create(context, context->getHttpContext(), std::move(filter));
}

boost::shared_ptr<AsyncHttpRequestPerform> AsyncHttpRequestPerform::create(const boost::shared_ptr<AsyncContext>& context,
                                                                           http::HttpApplicationContext& httpContext,
                                                                           http::HttpRedirectFilter filter)
{
    return velquor::details::makeShared<AsyncHttpRequestPerform>(context, httpContext, std::move(filter));
}

void AsyncHttpRequestPerform::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    const boost::shared_ptr<AsyncHttpRequestPerform> self = shared_from_this();
    // On the HTTP I/O thread; holds this performer until the response is
    // delivered or dropped.
    inner_->perform(request, [self, callback](const http::HttpSimpleResponse& response) {
        const boost::shared_ptr<AsyncContext> context = self->context_.lock();
        if (!context)
            return;
        context->runAsync([callback, response] { callback(response); });
    });
}

// --- AsyncHttpRequestSession ------------------------------------------------------

AsyncHttpRequestSession::AsyncHttpRequestSession(boost::shared_ptr<AsyncHttpRequestPerform> inner,
                                                 http::HttpSessionEmulatorPtr emulator)
    : inner_(std::move(inner)), emulator_(std::move(emulator))
{
}

boost::shared_ptr<AsyncHttpRequestSession> AsyncHttpRequestSession::create(const boost::shared_ptr<AsyncContext>& context,
                                                                           http::HttpSessionEmulatorPtr emulator)
{
    auto inner = AsyncHttpRequestPerform::create(context, createRedirectHandler(emulator));
    return velquor::details::makeShared<AsyncHttpRequestSession>(std::move(inner), std::move(emulator));
}

boost::shared_ptr<AsyncHttpRequestSession> AsyncHttpRequestSession::create(const boost::shared_ptr<AsyncContext>& context,
                                                                           http::HttpSessionEmulatorPtr emulator,
                                                                           http::HttpApplicationContext& httpContext)
{
    auto inner = AsyncHttpRequestPerform::create(context, httpContext, createRedirectHandler(emulator));
    return velquor::details::makeShared<AsyncHttpRequestSession>(std::move(inner), std::move(emulator));
}

http::HttpRedirectFilter AsyncHttpRequestSession::createRedirectHandler(http::HttpSessionEmulatorPtr emulator)
{
    return [emulator](const http::HttpHeaders& headers) { return emulator ? emulator->processRedirect(headers) : true; };
}

void AsyncHttpRequestSession::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    const http::HttpSessionEmulatorPtr emulator = emulator_;
    http::HttpSimpleRequest copy = request;
    if (emulator)
        emulator->updateRequest(copy);
    inner_->perform(copy, [emulator, callback](const http::HttpSimpleResponse& response) {
        if (emulator)
            emulator->processResponse(response);
        if (callback)
            callback(response);
    });
}

// --- diagnostics ----------------------------------------------------------------

namespace
{
const std::size_t kDumpSize = 1000;
const char kRedacted[] = "<redacted>";

// Values that open a session or an account are never printed.
bool isSecretHeader(const std::string& name)
{
    return boost::algorithm::iequals(name, "cookie") || boost::algorithm::iequals(name, "set-cookie") ||
           boost::algorithm::icontains(name, "authorization") || boost::algorithm::icontains(name, "csrf") ||
           boost::algorithm::icontains(name, "token");
}

void dumpHeaders(const http::HttpHeaders& headers)
{
    for (const http::HttpHeader& header : headers.items)
        std::cout << header.name << ": " << (isSecretHeader(header.name) ? kRedacted : header.value) << std::endl;
}
} // namespace

std::string trimSize(const std::string& text)
{
    return text.substr(0, kDumpSize);
}

void dump(const http::HttpSimpleRequest& request)
{
    std::cout << "REQUEST: " << boost::beast::http::to_string(request.method) << std::endl;
    std::cout << request.url << std::endl;
    for (const auto& cookie : request.cookies.values)
        std::cout << "Cookie:" << cookie.first << "=" << kRedacted << std::endl;
    dumpHeaders(request.headers);
    std::cout << "CONTENT: " << trimSize(request.content) << std::endl;
}

void dump(const http::HttpSimpleResponse& response)
{
    std::cout << "RESPONSE: (" << response.url << ")" << std::endl;
    std::cout << "CODE: " << response.error.category().name() << ":" << response.error.value() << std::endl;
    dumpHeaders(response.headers);
    std::cout << "CONTENT: " << trimSize(response.content) << std::endl;
}

} // namespace velquor
