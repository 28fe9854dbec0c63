#pragma once

// The login state of one account's web login: the session token, the site's
// CSRF token and rollout hash, a pending two-factor demand or checkpoint,
// and the outcome flags. Auth reads every reply of the login exchanges and
// builds every request of them; the login performer owns one and sends what
// it builds. Not thread-safe: one thread at a time.

#include <string>
#include <vector>

#include <boost/optional/optional.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Challenge.h>
#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagram
{

// The session id: the site's "sessionid" cookie.
class AuthToken
{
public:
    AuthToken() = default;
    explicit AuthToken(const std::string& sessionId);
    explicit AuthToken(const http::HttpCookies& cookies);
    // The "Set-Cookie" headers of a reply.
    explicit AuthToken(const http::HttpHeaders& headers);

    std::string getSessionId() const;
    // One "sessionid" cookie, or none for an empty id.
    http::HttpCookies getCookies() const;

private:
    std::string sessionId_;
};

// A login reply as read; every path is compared ignoring case.
struct AuthResponseInfo
{
    bool twoFactorRequired = false;  // root.two_factor_required
    boost::optional<bool> user;      // root.user
    std::string obfuscatedPhone;     // root.two_factor_info.obfuscated_phone_number
    std::string twoFactorUserName;   // root.two_factor_info.username
    std::string twoFactorIdentifier; // root.two_factor_info.two_factor_identifier
    std::string message;             // root.message
    std::string status;              // root.status
    std::string checkpointUrl;       // root.checkpoint_url

    // Never throws: text that is not JSON leaves the record as far as it got.
    static AuthResponseInfo parseResponse(const std::string& text);
};

class Auth
{
public:
    // The outcomes of a login reply.
    enum Result
    {
        Refused = 0,
        TwoFactorRequired = 1,
        CheckpointRequired = 2,
        Accepted = 3,
    };

    struct TwoFactorData
    {
        bool required = false;
        std::string phone;
        std::string userName;
        std::string identifier;
        http::HttpCookies cookies;
        std::string message;
    };

    // The requests go to `site`; the replies are judged against it.
    explicit Auth(SiteAddress site = SiteAddress::defaults());
    explicit Auth(const std::string& sessionId, SiteAddress site = SiteAddress::defaults());

    const SiteAddress& site() const { return site_; }

    const AuthToken& token() const { return token_; }
    bool authorized() const { return authorized_; }
    void authorized(bool value) { authorized_ = value; }
    std::string checkpointUrl() const { return checkpointUrl_; }
    bool invalidUser() const { return invalidUser_; }
    bool isAuthTwoFactor() const { return twoFactor_.required; }
    std::string authTwoFactorPhone() const { return twoFactor_.phone; }
    std::string authTwoFactorMessage() const { return twoFactor_.message; }
    const std::vector<ChallengeChoice>& challengeChoices() const { return choices_; }
    // The absolute checkpoint URL of the last login reply when it was refused
    // for leaving the site; empty otherwise.
    std::string refusedCheckpointUrl() const { return refusedCheckpointUrl_; }

    void updateCsrf(const http::HttpSimpleResponse& reply);
    // Returns a Result.
    int processAuthResponse(const http::HttpSimpleResponse& reply);
    int processChallengeCodeResponse(const http::HttpSimpleResponse& reply);
    // Refused (0) or Accepted (3).
    int processTwoFactorResponse(const http::HttpSimpleResponse& reply);
    // Throws the JSON library's parse error for a reply that is not JSON.
    bool processChallengeSelectResponse(const http::HttpSimpleResponse& reply);
    void processChallengeResponse(const http::HttpSimpleResponse& reply);

    // The requests of the login, its exchanges and the logout. The three
    // that need a pending demand throw std::runtime_error without one.
    http::HttpSimpleRequest createInitRequest(const std::string& referer);
    http::HttpSimpleRequest createLoginPageRequest(const http::HttpSimpleResponse& reply);
    http::HttpSimpleRequest createAuthRequest(const http::HttpSimpleResponse& reply,
                                              const std::string& userName, const std::string& password);
    http::HttpSimpleRequest createTwoFactorRequest(const std::string& code);
    http::HttpSimpleRequest createTwoFactorResendRequest();
    http::HttpSimpleRequest createChallengeSelectRequest(int index);
    http::HttpSimpleRequest createChallengeCodeRequest(const std::string& code);
    http::HttpSimpleRequest processLogoutRequestStep1(const http::HttpSimpleResponse& reply,
                                                      const std::string& userName);
    http::HttpSimpleRequest processLogoutRequestStep2(const http::HttpSimpleResponse& reply,
                                                      const std::string& userName);

private:
    void updateRolloutHash(const http::HttpSimpleResponse& reply);
    void setFormHeaders(http::HttpHeaders& headers, const std::string& referer) const;

    SiteAddress site_;
    AuthToken token_;
    std::string rolloutHash_;
    std::string csrfToken_;
    bool authorized_ = false;
    TwoFactorData twoFactor_;
    std::string checkpointUrl_;
    std::string mid_;
    std::vector<ChallengeChoice> choices_;
    bool invalidUser_ = false;
    std::string refusedCheckpointUrl_;
};

namespace details
{
// The absolute form of a checkpoint URL the site sent: relative ones are
// placed on the site.
std::string absoluteCheckpointUrl(const SiteAddress& site, const std::string& url);
// True for an https URL on the site host or a subdomain of the site domain:
// only there may the codes, the CSRF token and the cookies go.
bool isSiteUrl(const SiteAddress& site, const std::string& url);
} // namespace details

} // namespace instagram
} // namespace velquor
