/*
 * Keeps cookies between HTTP requests, in one jar for each host: a response's cookies go into the
 * jar of its URL's host and are merged into later requests to that host. The base class's public
 * methods hand over to Impl hooks, and the header-based hooks have default versions that wrap
 * their arguments in a response or request and reuse the two main hooks. The cookie store does no
 * locking of its own. create() therefore wraps it in a second emulator, which calls the store's
 * public methods under a shared mutex: shared for filling requests and cloning, exclusive for
 * storing and resetting.
 */
#include "velquor/http/HttpSessionEmulator.h"

#include <mutex>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <uriparser/Uri.h>

#include "velquor/http/HttpUtils.h"

namespace velquor
{
namespace http
{

// --- HttpSessionEmulator ---------------------------------------------------------

HttpSessionEmulator::~HttpSessionEmulator() = default;

boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulator::create()
{
    return create(std::map<std::string, HttpCookies>());
}

boost::shared_ptr<HttpSessionEmulator>
HttpSessionEmulator::create(const std::map<std::string, HttpCookies>& jars)
{
    // Callers get the locking wrapper, not the bare store, so one session can serve several
    // threads.
    return boost::make_shared<HttpSessionEmulatorLock>(boost::make_shared<HttpSessionEmulatorCookies>(jars));
}

void HttpSessionEmulator::processResponse(const HttpSimpleResponse& response)
{
    processResponseImpl(response);
}

void HttpSessionEmulator::processResponseTo(const HttpSimpleRequest& sent, const HttpSimpleResponse& response)
{
    processResponseToImpl(sent, response);
}

void HttpSessionEmulator::updateRequest(HttpSimpleRequest& request)
{
    updateRequestImpl(request);
}

void HttpSessionEmulator::reset()
{
    resetImpl();
}

bool HttpSessionEmulator::processRedirect(const HttpHeaders& headers)
{
    return processRedirectImpl(headers);
}

void HttpSessionEmulator::processHeaders(const std::string& url, const HttpHeaders& headers)
{
    processHeadersImpl(url, headers);
}

void HttpSessionEmulator::updateHeaders(const std::string& url, HttpHeaders& headers)
{
    updateHeadersImpl(url, headers);
}

// By default the request that was sent plays no part; an emulator that needs it overrides this
// hook.
void HttpSessionEmulator::processResponseToImpl(const HttpSimpleRequest&, const HttpSimpleResponse& response)
{
    processResponseImpl(response);
}

bool HttpSessionEmulator::processRedirectImpl(const HttpHeaders&)
{
    return true;
}

// Goes through the virtual processResponseImpl, so in the locking emulator this path takes the
// exclusive lock there, once.
void HttpSessionEmulator::processHeadersImpl(const std::string& url, const HttpHeaders& headers)
{
    HttpSimpleResponse response;
    response.url = url;
    response.headers = headers;
    processResponseImpl(response);
}

// The temporary request only collects cookies: whatever else the hook changes in it is dropped,
// and the collected cookies are then applied to the caller's headers.
void HttpSessionEmulator::updateHeadersImpl(const std::string& url, HttpHeaders& headers)
{
    HttpSimpleRequest request;
    request.url = url;
    updateRequestImpl(request);
    headers = headers.ApplyCookies(request.cookies);
}

// --- HttpSessionEmulatorCookies ----------------------------------------------------

HttpSessionEmulatorCookies::HttpSessionEmulatorCookies(const std::map<std::string, HttpCookies>& jars)
    : jars_(jars.begin(), jars.end())
{
}

std::string HttpSessionEmulatorCookies::getHost(const std::string& url)
{
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS)
        return std::string();
    // The parser's text ranges point into url itself, so the host is copied out before returning;
    // the free below releases only what the parser allocated.
    std::string host;
    if (uri.hostText.first != nullptr)
        host.assign(uri.hostText.first, uri.hostText.afterLast);
    uriFreeUriMembersA(&uri);
    return host;
}

boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulatorCookies::clone() const
{
    auto copy = boost::make_shared<HttpSessionEmulatorCookies>();
    copy->jars_ = jars_;
    return copy;
}

void HttpSessionEmulatorCookies::processResponseImpl(const HttpSimpleResponse& response)
{
    // Creates an empty jar the first time a host is seen, which is why this hook needs exclusive
    // access.
    HttpCookies& jar = jars_[getHost(response.url)];
    // A jar holds no empty values, so a server's deletion never reaches the
    // response's cookies; it is read from the headers instead.
    for (const HttpHeader& header : response.headers.items)
    {
        if (!boost::algorithm::iequals(header.name, "Set-Cookie"))
            continue;
        // A header with no readable pair gives an empty name and is skipped, while "sid=; Path=/"
        // gives "sid" with an empty value and removes it.
        const auto cookie = ExtractHttpCookie(header.value);
        if (!cookie.first.empty() && cookie.second.empty())
            jar.values.erase(cookie.first);
    }
    // Merged after the deletions, so a name that the same response both deletes and sets ends up
    // set.
    MergeCookies(jar, response.cookies);
}

void HttpSessionEmulatorCookies::updateRequestImpl(HttpSimpleRequest& request)
{
    // find() rather than operator[]: a lookup must not add a jar, because the locking emulator
    // runs this under a shared lock, alongside other readers.
    const auto it = jars_.find(getHost(request.url));
    if (it != jars_.end())
        MergeCookies(request.cookies, it->second);
}

void HttpSessionEmulatorCookies::resetImpl()
{
    jars_.clear();
}

// --- HttpSessionEmulatorLock -------------------------------------------------------

HttpSessionEmulatorLock::HttpSessionEmulatorLock(boost::shared_ptr<HttpSessionEmulator> emulator)
    : emulator_(std::move(emulator))
{
}

boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulatorLock::clone() const
{
    // Only the inner copy needs the lock. The new wrapper has a mutex of its own, so the two
    // sessions do not block each other afterwards.
    boost::shared_ptr<HttpSessionEmulator> inner;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        inner = emulator_->clone();
    }
    return boost::make_shared<HttpSessionEmulatorLock>(std::move(inner));
}

void HttpSessionEmulatorLock::processResponseImpl(const HttpSimpleResponse& response)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    emulator_->processResponse(response);
}

void HttpSessionEmulatorLock::processResponseToImpl(const HttpSimpleRequest& sent,
                                                    const HttpSimpleResponse& response)
{
    // Forwards the sent request too, instead of falling back to processResponse, so that an inner
    // emulator that looks at it still receives it.
    std::unique_lock<std::shared_mutex> lock(mutex_);
    emulator_->processResponseTo(sent, response);
}

void HttpSessionEmulatorLock::updateRequestImpl(HttpSimpleRequest& request)
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    emulator_->updateRequest(request);
}

void HttpSessionEmulatorLock::resetImpl()
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    emulator_->reset();
}

// --- free functions ------------------------------------------------------------

HttpHeaders HttpSessionUpdateHeaders(const HttpSessionEmulatorPtr& emulator, const std::string& url,
                                     HttpHeaders headers)
{
    // A null emulator means no session: the headers come back as they were passed.
    if (emulator)
        emulator->updateHeaders(url, headers);
    return headers;
}

void HttpSessionProcessHeaders(const HttpSessionEmulatorPtr& emulator, const std::string& url,
                               const HttpHeaders& headers)
{
    if (emulator)
        emulator->processHeaders(url, headers);
}

} // namespace http
} // namespace velquor
