#pragma once

// The per-account browser session every request of a managed account passes
// through. It wraps the standard cookie session and adds what the site
// expects of its own pages (XHR marker, claim, ajax, application id and CSRF
// headers); on replies it keeps the rollout hash and the claim, and reports
// a lost session (a redirect to the login page, another logged-in user)
// through the relogin callback. Redirects to the login page are not
// followed. A reply to a request of the site's host sent under another
// session than the one in use (the one the first request since the last
// reset carried, or the one the site handed over or ended since) changes
// nothing of the session, neither its cookies nor what it reports: a new
// login must not be undone by the late answer to a request of the old one.

#include <map>
#include <mutex>
#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpSessionEmulator.h>
#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagram
{

class InstagramSession : public http::HttpSessionEmulator
{
public:
    typedef boost::function<void(const std::string&)> Callback;
    typedef std::map<std::string, http::HttpCookies> Jars;

    static boost::shared_ptr<InstagramSession> create();
    static boost::shared_ptr<InstagramSession> create(const Callback& reloginCallback);
    static boost::shared_ptr<InstagramSession> create(const Callback& reloginCallback,
                                                      const Callback& sessionIdCallback);
    static boost::shared_ptr<InstagramSession> create(const Jars& jars);
    static boost::shared_ptr<InstagramSession> create(const Jars& jars, const Callback& reloginCallback);
    static boost::shared_ptr<InstagramSession> create(const Jars& jars, const Callback& reloginCallback,
                                                      const Callback& sessionIdCallback);
    // The forms above serve Instagram's own site.
    static boost::shared_ptr<InstagramSession> create(const SiteAddress& site, const Jars& jars,
                                                      const Callback& reloginCallback,
                                                      const Callback& sessionIdCallback);

    const SiteAddress& site() const { return site_; }

    ~InstagramSession() override;

    boost::shared_ptr<http::HttpSessionEmulator> clone() const override;

protected:
    void processResponseImpl(const http::HttpSimpleResponse& response) override;
    void processResponseToImpl(const http::HttpSimpleRequest& sent,
                               const http::HttpSimpleResponse& response) override;
    void updateRequestImpl(http::HttpSimpleRequest& request) override;
    void resetImpl() override;
    bool processRedirectImpl(const http::HttpHeaders& headers) override;

private:
    InstagramSession(SiteAddress site, boost::shared_ptr<http::HttpSessionEmulator> inner,
                     Callback reloginCallback, Callback sessionIdCallback);

    // `sent`: the answered request as it went out; without it the
    // expectation of the last request stands in.
    void record(const http::HttpSimpleResponse& response, const http::HttpSimpleRequest* sent);

    const SiteAddress site_;

    // Requests and replies of one account arrive on several threads; the
    // remembered values change under this lock, and the callbacks run after
    // it is released (a relogin handler may reset the session).
    mutable std::mutex mutex_;
    std::string rolloutHash;
    boost::shared_ptr<http::HttpSessionEmulator> inner;
    Callback reloginCallback;
    Callback sessionIdCallback;
    std::string expectedUserId;
    // The "sessionid" of the first site request since the last reset, or
    // the one a judged reply set since ("" when it ended the session).
    std::string sessionInUse;
    std::string wwwClaim;
};

namespace details
{
boost::optional<http::HttpHeader> findHeader(const http::HttpHeaders& headers, const std::string& name);
bool existHeader(const http::HttpHeaders& headers, const std::string& name);
std::string getResponseType(const http::HttpSimpleResponse& response);
bool isHtmlRepsonse(const http::HttpSimpleResponse& response);
bool requestedWithXmlHttpRequest(const http::HttpHeaders& headers);
// Non-empty for the requests the site serves as XHR: GraphQL queries (their
// decoded variables) and GETs of a page one segment deep.
std::string extractQueryForSignature(const SiteAddress& site, const http::HttpSimpleRequest& request);
// True for an address on the site's domain that is not a photo upload.
bool queringInstagram(const SiteAddress& site, const std::string& url);
} // namespace details

} // namespace instagram
} // namespace velquor
