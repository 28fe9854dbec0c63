/*
 * Reads the site's login replies into the state of one account: session token, CSRF token, rollout
 * hash, pending checkpoint address, challenge choices and two-factor data. Nothing here sends a
 * request: the caller passes in a reply and acts on the result, which for a login reply is
 * Accepted, Refused, TwoFactorRequired or CheckpointRequired. An accepted reply yields a token
 * from its cookies, but authorized_ is set to false with it, so the caller still has to prove the
 * session.
 */
#include "velquor/instagram/Auth.h"

#include "details/ReaderText.h"
#include "velquor/http/HttpSessionEmulator.h"
#include "velquor/http/HttpUtils.h"
#include "velquor/instagram/Descriptions.h"
#include "velquor/instagram/Readers.h"
#include "velquor/instagram/RequestBuilders.h"
#include "velquor/instagram/SiteAddress.h"
#include "velquor/json/JsmpParseJsonResponse.h"

#include <utility>

namespace velquor
{
namespace instagram
{
namespace
{

using details::endsWithNoCase;
using details::equalsNoCase;

bool startsWith(const std::string& text, const std::string& prefix)
{
    // An empty prefix matches nothing, so an unset host or domain cannot match every address.
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

namespace details
{

// The order goes from the most to the least complete form: "/challenge/1/" gets the origin in
// front, while "challenge/1/" gets the root. The host test looks at a bare prefix, so the result
// must still pass isSiteUrl before it is used.
std::string absoluteCheckpointUrl(const SiteAddress& site, const std::string& url)
{
    if (startsWith(url, "https://") || startsWith(url, "http://"))
        return url;
    if (startsWith(url, site.host) || startsWith(url, site.domain))
        return "https://" + url;
    if (startsWith(url, "/"))
        return site.origin + url;
    return site.root + url;
}

bool isSiteUrl(const SiteAddress& site, const std::string& url)
{
    // The length is tested first because the comparison reads eight characters.
    if (url.size() < 8 || !equalsNoCase(url.data(), 8, "https://", 8))
        return false;
    const std::string host = http::HttpSessionEmulatorCookies::getHost(url);
    // Label-wise: "notinstagram.com" is not within "instagram.com".
    const std::string dotDomain = "." + site.domain;
    // The bare domain needs its own comparison, as it lacks the leading dot that the suffix test
    // asks for.
    return !host.empty() &&
           (equalsNoCase(host, site.host.c_str()) || equalsNoCase(host, site.domain.c_str()) ||
            endsWithNoCase(host, dotDomain.c_str()));
}

} // namespace details

AuthToken::AuthToken(const std::string& sessionId) : sessionId_(sessionId) {}

AuthToken::AuthToken(const http::HttpCookies& cookies) : sessionId_(cookies.GetValue("sessionid")) {}

AuthToken::AuthToken(const http::HttpHeaders& headers) : AuthToken(http::ParseHttpCookies(headers)) {}

std::string AuthToken::getSessionId() const
{
    return sessionId_;
}

http::HttpCookies AuthToken::getCookies() const
{
    http::HttpCookies cookies;
    cookies.SetCookie("sessionid", sessionId_);
    return cookies;
}

// The parser reports each value with its dotted path, and the handler stores those it knows. A
// field absent from the reply keeps its default; user stays unset then, which differs from false.
AuthResponseInfo AuthResponseInfo::parseResponse(const std::string& text)
{
    AuthResponseInfo info;
    struct Field
    {
        const char* path;
        std::string AuthResponseInfo::*member;
    };
    static const Field fields[] = {
        {"root.two_factor_info.username", &AuthResponseInfo::twoFactorUserName},
        {"root.two_factor_info.obfuscated_phone_number", &AuthResponseInfo::obfuscatedPhone},
        {"root.two_factor_info.two_factor_identifier", &AuthResponseInfo::twoFactorIdentifier},
        {"root.message", &AuthResponseInfo::message},
        {"root.status", &AuthResponseInfo::status},
        {"root.checkpoint_url", &AuthResponseInfo::checkpointUrl},
    };
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const jsmn::JsonValue& value)
        {
            if (equalsNoCase(path, "root.two_factor_required"))
                info.twoFactorRequired = jsmn::boolValue(value.text).value_or(false);
            else if (equalsNoCase(path, "root.user"))
                info.user = jsmn::boolValue(value.text);
            else
                for (const Field& field : fields)
                    if (equalsNoCase(path, field.path))
                        info.*field.member = value.text;
        },
        jsmn::ObjectHandler());
    parser.parse(text);
    return info;
}

Auth::Auth(SiteAddress site) : site_(std::move(site)) {}

Auth::Auth(const std::string& sessionId, SiteAddress site) : site_(std::move(site)), token_(sessionId) {}

void Auth::updateCsrf(const http::HttpSimpleResponse& reply)
{
    // The token in the body wins over the cookie. When neither is there, the earlier token stays,
    // since a later request may still need it.
    std::string csrf = getIGCsrf(reply.content);
    if (csrf.empty())
        csrf = reply.cookies.GetValue("csrftoken");
    if (!csrf.empty())
        csrfToken_ = csrf;
}

void Auth::updateRolloutHash(const http::HttpSimpleResponse& reply)
{
    const std::string hash = getIGRolloutHash(reply.content);
    if (!hash.empty())
        rolloutHash_ = hash;
}

int Auth::processAuthResponse(const http::HttpSimpleResponse& reply)
{
    updateCsrf(reply);
    const AuthResponseInfo info = AuthResponseInfo::parseResponse(reply.content);
    // Cleared before any branch, so that a result of the previous attempt cannot outlive this
    // reply.
    invalidUser_ = false;
    refusedCheckpointUrl_.clear();

    if (reply.error && equalsNoCase(info.message, "checkpoint_required") && !info.checkpointUrl.empty())
    {
        const std::string url = details::absoluteCheckpointUrl(site_, info.checkpointUrl);
        // The code, the CSRF token and the cookies go to this address next:
        // one off the site, or in clear, is refused like a failed login.
        if (details::isSiteUrl(site_, url))
        {
            checkpointUrl_ = url;
            return CheckpointRequired;
        }
        // With reply.error set, control falls into the next block, which ends in Refused unless
        // two-factor is asked for.
        refusedCheckpointUrl_ = url;
    }

    if (reply.error || info.twoFactorRequired)
    {
        twoFactor_.message = info.message;
        if (info.twoFactorRequired)
        {
            checkpointUrl_.clear();
            twoFactor_.required = true;
            twoFactor_.phone = info.obfuscatedPhone;
            twoFactor_.userName = info.twoFactorUserName;
            twoFactor_.identifier = info.twoFactorIdentifier;
            twoFactor_.cookies = reply.cookies;
            return TwoFactorRequired;
        }
        // Only an explicit false for the user marks the name as invalid; a reply without that
        // field does not.
        invalidUser_ = info.user && !*info.user;
        return Refused;
    }

    checkpointUrl_.clear();
    token_ = AuthToken(reply.headers);
    authorized_ = false;
    return Accepted;
}

int Auth::processChallengeCodeResponse(const http::HttpSimpleResponse& reply)
{
    return processAuthResponse(reply);
}

int Auth::processTwoFactorResponse(const http::HttpSimpleResponse& reply)
{
    updateCsrf(reply);
    if (reply.error)
    {
        const AuthResponseInfo info = AuthResponseInfo::parseResponse(reply.content);
        // The rest of the two-factor data survives a refusal, so another code can be tried with
        // the same identifier.
        twoFactor_.message = equalsNoCase(info.status, "fail") ? info.message : std::string();
        return Refused;
    }
    twoFactor_ = TwoFactorData();
    token_ = AuthToken(reply.headers);
    authorized_ = false;
    return Accepted;
}

bool Auth::processChallengeSelectResponse(const http::HttpSimpleResponse& reply)
{
    updateCsrf(reply);
    StatusDescription status;
    parseStatusJson(reply.content, status);
    // A reply that carries no status counts as a refusal.
    return status.ok && *status.ok;
}

void Auth::processChallengeResponse(const http::HttpSimpleResponse& reply)
{
    choices_ = processChallengeHtml(reply.content);
}

} // namespace instagram
} // namespace velquor
