/*
 * Wraps an inner HTTP session and keeps the site's login state consistent across requests and
 * replies. An outgoing request gets the inner session's cookies first and then the headers derived
 * from them; an incoming reply updates the remembered session id, claim and rollout hash before
 * the inner session takes it in. One mutex guards that state together with the inner session's
 * updates, so cookies and the session they belong to change as a unit. Replies to a session no
 * longer in use are dropped, and login redirects or account changes are reported through the
 * callbacks once the lock is released.
 */
#include <velquor/instagram/InstagramSession.h>

#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/ZqRegex.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagram
{

namespace
{

// Sent only when the caller has not set X-IG-App-ID and the request is marked as XMLHttpRequest.
const char* const kWebAppId = "936619743392459";

// Touches only A to Z, so comparisons do not depend on the process locale and other bytes pass
// unchanged.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    return asciiLower(text).find(asciiLower(part)) != std::string::npos;
}

// Recognizes a redirect to the login page that carries a return address. It decides both whether a
// redirect is followed and whether a relogin is reported.
bool isLoginRedirect(const SiteAddress& site, const http::HttpHeaders& headers)
{
    return containsIgnoringCase(http::redirectLocation(headers), site.domain + "/accounts/login/?next");
}

// The "sessionid" cookie; the site's deleted value (two quotes) is none.
std::string sessionOf(const http::HttpCookies& cookies)
{
    const std::string id = cookies.GetValue("sessionid");
    return id == "\"\"" ? std::string() : id;
}

// The "sessionid" a reply sets: "" when it deletes the cookie, none when it
// leaves it alone.
boost::optional<std::string> sessionCookie(const http::HttpSimpleResponse& response)
{
    // A non-empty cookie value settles the matter. An empty one looks the same as an absent
    // cookie, so the raw Set-Cookie headers are searched below to tell a deletion from silence.
    if (!response.cookies.GetValue("sessionid").empty())
        return sessionOf(response.cookies);
    for (const http::HttpHeader& header : response.headers.items)
        if (asciiLower(header.name) == "set-cookie")
        {
            const auto cookie = http::ExtractHttpCookie(header.value);
            if (cookie.first == "sessionid" && (cookie.second.empty() || cookie.second == "\"\""))
                return std::string();
        }
    // The caller relies on none being different from "": none keeps the current session, while ""
    // ends it.
    return boost::none;
}

// A request to the site's web host, whose jar holds the session.
bool toSiteHost(const SiteAddress& site, const std::string& url)
{
    // The whole host must match, which is stricter than queringInstagram, where any subdomain
    // counts.
    return asciiLower(http::HttpSessionEmulatorCookies::getHost(url)) == asciiLower(site.host);
}

void setHeader(http::HttpHeaders& headers, const char* name, const std::string& value)
{
    // An existing header is overwritten; callers that must respect a value already set check
    // existHeader first.
    headers.FindOrAdd(name).value = value;
}

} // namespace

namespace details
{

// Returns a copy, so the result stays valid after the headers change.
boost::optional<http::HttpHeader> findHeader(const http::HttpHeaders& headers, const std::string& name)
{
    const auto it = headers.Find(name);
    if (it == headers.items.end())
        return boost::none;
    return *it;
}

bool existHeader(const http::HttpHeaders& headers, const std::string& name)
{
    return findHeader(headers, name).is_initialized();
}

std::string getResponseType(const http::HttpSimpleResponse& response)
{
    const auto header = findHeader(response.headers, "content-type");
    return header ? header->value : std::string();
}

bool isHtmlRepsonse(const http::HttpSimpleResponse& response)
{
    // Searches within the value because a content type can carry parameters, as in "text/html;
    // charset=utf-8".
    return containsIgnoringCase(getResponseType(response), "html");
}

bool requestedWithXmlHttpRequest(const http::HttpHeaders& headers)
{
    const auto header = findHeader(headers, "X-Requested-With");
    return header && asciiLower(header->value) == "xmlhttprequest";
}

// Picks out the part of a request that marks it as a page or query call: the decoded variables of
// a GraphQL address, or else the path of a GET. updateRequestImpl only tests whether the result is
// empty, and sets its headers accordingly.
std::string extractQueryForSignature(const SiteAddress& site, const http::HttpSimpleRequest& request)
{
    const std::string& domain = site.domain;
    try
    {
        // Tested before the method, so a GraphQL POST yields its variables too.
        if (containsIgnoringCase(request.url, domain + "/graphql/query"))
            return http::UrlDecode(SearchRegex(request.url, "variables=([^&]+)", 1));
        if (request.method != boost::beast::http::verb::get)
            return std::string();
        // The domain's dots stay unescaped: each matches any character.
        static const char* const patterns[] = {"(\\/accounts\\/login)[\\/$]",
                                               "(\\/accounts\\/activity)[\\/$]", "(\\/p\\/[^\\/]+)[\\/$]"};
        // The specific paths go first and the first match wins. An address ending in "/p/abc/"
        // matches the third pattern with "/p/abc" and returns "/p/abc/".
        for (const char* pattern : patterns)
        {
            const std::string group = SearchRegex(request.url, domain + pattern, 1);
            if (!group.empty())
                return group + "/";
        }
        // Accepts a single path segment with a closing slash and nothing but slash-free text
        // behind it: "/someone/" or "/someone/?a=1" gives "/someone/", while "/explore/tags/" does
        // not match.
        return SearchRegex(request.url, domain + "(\\/[^\\/]+\\/)(?:[^\\/]*$)", 1);
    }
    catch (const std::runtime_error&)
    {
        // A failed search or decoding counts as no signature, so the request can still go out,
        // just without the headers that depend on one.
        return std::string();
    }
}

bool queringInstagram(const SiteAddress& site, const std::string& url)
{
    const std::string host = asciiLower(http::HttpSessionEmulatorCookies::getHost(url));
    if (host.empty())
        return false;
    std::vector<std::string> labels, domain;
    boost::split(labels, host, boost::is_any_of("."));
    boost::split(domain, asciiLower(site.domain), boost::is_any_of("."));
    // A one-label host such as "localhost" has no second label to read below.
    if (labels.size() < 2)
        return false;
    return labels.back() == domain.back() && labels[labels.size() - 2] == domain.front() &&
           url.find("rupload_igphoto") == std::string::npos;
}

} // namespace details

// The claim starts at "0" and keeps that value until a reply supplies another; resetImpl returns
// to it.
InstagramSession::InstagramSession(SiteAddress site,
                                   boost::shared_ptr<http::HttpSessionEmulator> innerSession,
                                   Callback relogin, Callback sessionId)
    : site_(std::move(site)), inner(std::move(innerSession)), reloginCallback(std::move(relogin)),
      sessionIdCallback(std::move(sessionId)), wwwClaim("0")
{
}

InstagramSession::~InstagramSession() = default;

boost::shared_ptr<InstagramSession> InstagramSession::create()
{
    return create(Jars(), Callback(), Callback());
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const Callback& relogin)
{
    return create(Jars(), relogin, Callback());
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const Callback& relogin,
                                                             const Callback& sessionId)
{
    return create(Jars(), relogin, sessionId);
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const Jars& jars)
{
    return create(jars, Callback(), Callback());
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const Jars& jars, const Callback& relogin)
{
    return create(jars, relogin, Callback());
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const Jars& jars, const Callback& relogin,
                                                             const Callback& sessionId)
{
    return create(SiteAddress::defaults(), jars, relogin, sessionId);
}

boost::shared_ptr<InstagramSession> InstagramSession::create(const SiteAddress& site, const Jars& jars,
                                                             const Callback& relogin,
                                                             const Callback& sessionId)
{
    return boost::shared_ptr<InstagramSession>(
        new InstagramSession(site, http::HttpSessionEmulator::create(jars), relogin, sessionId));
}

// The clone gets its own inner session and its own copy of the login state, but reports to the
// same callbacks as the original.
boost::shared_ptr<http::HttpSessionEmulator> InstagramSession::clone() const
{
    boost::shared_ptr<InstagramSession> copy(
        new InstagramSession(site_, inner->clone(), reloginCallback, sessionIdCallback));
    // Only this object's mutex is needed, as nobody else can reach the copy yet.
    std::lock_guard<std::mutex> lock(mutex_);
    copy->rolloutHash = rolloutHash;
    copy->expectedUserId = expectedUserId;
    copy->sessionInUse = sessionInUse;
    copy->wwwClaim = wwwClaim;
    return copy;
}

// Works in two stages: under the lock the cookies are filled in and the shared values copied out,
// then the headers are set from those copies. Cookies must come first, because the user id,
// session and CSRF token are read from the request after the inner session has updated it.
void InstagramSession::updateRequestImpl(http::HttpSimpleRequest& request)
{
    const std::string signature = details::extractQueryForSignature(site_, request);
    const bool site = details::queringInstagram(site_, request.url);
    const bool post = request.method == boost::beast::http::verb::post;

    std::string claim, ajax;
    {
        // The jar's cookies and the session they make the one in use are
        // taken together: a reset in between would leave the old session
        // in use over the new jar.
        std::lock_guard<std::mutex> lock(mutex_);
        inner->updateRequest(request);
        claim = wwwClaim;
        ajax = rolloutHash;
        if (site)
        {
            expectedUserId = request.cookies.GetValue("ds_user_id");
            // Adopts the request's session only when none is in use. Later changes come from
            // replies in record, so a request carrying another session cannot displace the current
            // one.
            if (sessionInUse.empty())
                sessionInUse = sessionOf(request.cookies);
        }
    }

    // A value the caller has set is kept, whatever it is.
    if (!signature.empty() && !details::existHeader(request.headers, "X-Requested-With"))
        setHeader(request.headers, "X-Requested-With", "XMLHttpRequest");
    if (site && (!signature.empty() || post))
    {
        setHeader(request.headers, "x-ig-www-claim", claim);
        if (post && !ajax.empty())
            setHeader(request.headers, "X-Instagram-Ajax", ajax);
    }
    // Must follow the X-Requested-With step above: a request marked there qualifies here as well.
    if (!details::existHeader(request.headers, "X-IG-App-ID") && site &&
        details::requestedWithXmlHttpRequest(request.headers))
        setHeader(request.headers, "X-IG-App-ID", kWebAppId);
    if (site)
    {
        const std::string csrf = request.cookies.GetValue("csrftoken");
        // A cookie value with a control character could not be sent as a
        // header; the request goes without it.
        if (!csrf.empty() && !details::hasControlChar(csrf))
            setHeader(request.headers, "x-csrftoken", csrf);
    }
}

void InstagramSession::processResponseImpl(const http::HttpSimpleResponse& response)
{
    // Without the request there is no way to tell which session was answered, so the reply is
    // taken as belonging to the one in use.
    record(response, nullptr);
}

void InstagramSession::processResponseToImpl(const http::HttpSimpleRequest& sent,
                                             const http::HttpSimpleResponse& response)
{
    record(response, &sent);
}

// Applies a reply in a fixed order: parse it without the lock, then under the lock reject stale
// answers, update the state and pass the reply on, and finally run the callbacks. A null sent
// means the request is unknown.
void InstagramSession::record(const http::HttpSimpleResponse& response, const http::HttpSimpleRequest* sent)
{
    std::vector<std::string> relogins;
    std::string sessionId;

    const bool html = details::isHtmlRepsonse(response);
    const std::string hash = html ? getIGRolloutHash(response.content) : std::string();
    const auto claimHeader = details::findHeader(response.headers, "x-ig-set-www-claim");
    const std::string claim = claimHeader ? claimHeader->value : std::string();

    if (sessionIdCallback)
        sessionId = sessionOf(response.cookies);
    // Suppose a login request went out with no session and the reply sets "abc": handed is "abc"
    // and becomes the session in use. Another reply to a request sent without a session then no
    // longer matches and is dropped.
    const boost::optional<std::string> handed = sessionCookie(response);

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The answer to a request of another session (one that ended, or
        // the one before a new login) changes nothing of this one: its
        // cookies would put the old or deleted session id and token back
        // into the jar.
        if (sent && toSiteHost(site_, sent->url) && sessionOf(sent->cookies) != sessionInUse)
            return;
        // Other content types leave the hash alone, so JSON replies between two pages do not wipe
        // it.
        if (html)
            rolloutHash = hash;
        // The account the request itself carried is the better reference, since expectedUserId
        // holds that of the latest site request, which may have been prepared after this one.
        const std::string expected = sent ? sent->cookies.GetValue("ds_user_id") : expectedUserId;
        // Can still be false past the check above, when the request went to another host. Such a
        // reply reaches the inner session but neither changes the session in use nor asks for a
        // relogin.
        const bool inUse = !sent || sessionOf(sent->cookies) == sessionInUse;
        // A session the site hands over or ends replaces the one it answered.
        if (inUse && handed)
            sessionInUse = *handed;
        if (reloginCallback && inUse)
        {
            if (isLoginRedirect(site_, response.headers))
                relogins.push_back(
                    (boost::format("login redirection detected, url = %1%") % response.url).str());
            // An account change is judged only on error-free replies from the site, and only if an
            // account was known beforehand. Reasons are collected here and delivered later.
            if (details::queringInstagram(site_, response.url) && !response.error && !expected.empty())
            {
                const std::string got = response.cookies.GetValue("ds_user_id");
                if (asciiLower(got) != asciiLower(expected))
                    relogins.push_back(
                        (boost::format("account change detected: expected = %1%, got = %2%, url = %3%") %
                         expected % got % response.url)
                            .str());
            }
        }
        // The claim is later sent as a header, so a value with a control character is ignored and
        // the previous one stays.
        if (!claim.empty() && !details::hasControlChar(claim))
            wwwClaim = claim;
        // Stays inside the lock so that the cookies and sessionInUse change together, matching the
        // way updateRequestImpl reads them.
        inner->processResponse(response);
    }

    // Callbacks run after the lock is released: one that called back into this session would
    // otherwise wait on a mutex its own thread holds. sessionId is filled only when its callback
    // is set, so no further check is needed.
    if (!sessionId.empty())
        sessionIdCallback(sessionId);
    for (const std::string& reason : relogins)
        reloginCallback(reason);
}

void InstagramSession::resetImpl()
{
    // The inner reset shares the lock, so a request being prepared sees either the old session
    // whole or the empty one.
    std::lock_guard<std::mutex> lock(mutex_);
    rolloutHash.clear();
    expectedUserId.clear();
    sessionInUse.clear();
    wwwClaim = "0";
    inner->reset();
}

// Returns false for a login redirect and true for any other.
bool InstagramSession::processRedirectImpl(const http::HttpHeaders& headers)
{
    return !isLoginRedirect(site_, headers);
}

} // namespace instagram
} // namespace velquor
