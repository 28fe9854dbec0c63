/*
 * Builds the HTTP requests for login, two-factor codes, challenges and logout; sending them is
 * left to the caller. Methods that take a reply hand it to updateCsrf first, and the login ones to
 * updateRolloutHash too, because the headers and the logout body are then filled from those
 * members. Two-factor requests draw on twoFactor_ and challenge requests on checkpointUrl_ and
 * choices_, so that state has to be in place before the call. Logout is a pair: step 1 keeps a
 * cookie in mid_ that step 2 sends.
 */
#include "velquor/instagram/Auth.h"

#include <stdexcept>

#include "velquor/http/HttpUtils.h"
#include "velquor/instagram/RequestBuilders.h"
#include "velquor/instagram/SiteAddress.h"

namespace velquor
{
namespace instagram
{
namespace
{

// Every form value is encoded: an e-mail or phone login ("@", "+") and a
// token with a reserved character must reach the site as typed.
std::string field(const char* name, const std::string& value)
{
    // The name goes out as it is, so pass a plain literal. A value "a+b" becomes "a%2Bb"; a bare
    // plus in a form body would be read as a space.
    return std::string(name) + "=" + http::UrlEncode(value);
}

// The body must already be encoded and joined with "&". Cookies and headers are left for the
// caller to add.
http::HttpSimpleRequest formPost(const std::string& url, const std::string& body)
{
    http::HttpSimpleRequest request;
    request.url = url;
    request.method = boost::beast::http::verb::post;
    request.content = body;
    request.jsonReply = true;
    return request;
}

// The account's profile page; the name is encoded like a form value.
std::string profileUrl(const SiteAddress& site, const std::string& userName)
{
    return site.root + http::UrlEncode(userName) + "/";
}

} // namespace

// Reads csrfToken_ and rolloutHash_ as they stand now, so any update from a reply has to come
// before this call. An empty token sends no token header at all, while an empty hash sends "1".
void Auth::setFormHeaders(http::HttpHeaders& headers, const std::string& referer) const
{
    headers.SetHeader("Referer", referer);
    headers.SetHeader("Origin", site_.origin);
    headers.SetHeader("Content-Type", "application/x-www-form-urlencoded");
    headers.SetHeader("Accept-Language", "en-US");
    headers.SetHeader("Pragma", "no-cache");
    headers.SetHeader("Cache-Control", "no-cache");
    if (!csrfToken_.empty())
        headers.SetHeader("X-CSRFtoken", csrfToken_);
    headers.SetHeader("X-Requested-With", "XMLHttpRequest");
    headers.SetHeader("X-Instagram-Ajax", rolloutHash_.empty() ? std::string("1") : rolloutHash_);
}

http::HttpSimpleRequest Auth::createInitRequest(const std::string& referer)
{
    http::HttpSimpleRequest request = prepareSimpleGetPageRequest(site_.root, token_.getCookies());
    request.headers.items.push_back({"Upgrade-Insecure-Requests", "1"});
    if (!referer.empty())
        request.headers.SetHeader("Referer", referer);
    return request;
}

// Carries the cookies of the reply, not those of token_: a login starts from what the site has
// just set.
http::HttpSimpleRequest Auth::createLoginPageRequest(const http::HttpSimpleResponse& reply)
{
    updateCsrf(reply);
    updateRolloutHash(reply);
    const std::string origin = site_.origin;
    return prepareAjaxGetRequest(origin + "/accounts/login/?__a=1", reply.cookies,
                                 origin + "/accounts/login/");
}

http::HttpSimpleRequest Auth::createAuthRequest(const http::HttpSimpleResponse& reply,
                                                const std::string& userName, const std::string& password)
{
    updateCsrf(reply);
    updateRolloutHash(reply);
    const std::string origin = site_.origin;
    // queryParams is JSON that is already percent-encoded, so it is appended as it is. Passing it
    // through field() would encode its percent signs a second time.
    http::HttpSimpleRequest request = formPost(
        origin + "/accounts/login/ajax/", field("username", userName) + "&" + field("password", password) +
                                              "&queryParams=%7B%22source%22%3A%22auth_switcher%22%7D");
    request.cookies = reply.cookies;
    setFormHeaders(request.headers, origin + "/accounts/login/");
    return request;
}

// Only the code comes from the caller. User name, identifier and cookies come from twoFactor_, so
// the code is posted as part of the login that asked for it.
http::HttpSimpleRequest Auth::createTwoFactorRequest(const std::string& code)
{
    http::HttpSimpleRequest request =
        formPost(site_.origin + "/accounts/login/ajax/two_factor/",
                 field("username", twoFactor_.userName) + "&" + field("verificationCode", code) + "&" +
                     field("identifier", twoFactor_.identifier) + "&queryParams=%7B%7D");
    request.cookies = twoFactor_.cookies;
    setFormHeaders(request.headers, site_.root);
    return request;
}

http::HttpSimpleRequest Auth::createTwoFactorResendRequest()
{
    // Checked before anything is built: the identifier to resend for has a meaning only while a
    // two-factor login is pending.
    if (!twoFactor_.required)
        throw std::runtime_error("createTwoFactorResendRequest: Invalid state");
    http::HttpSimpleRequest request =
        formPost(site_.origin + "/accounts/send_two_factor_login_sms/",
                 field("username", twoFactor_.userName) + "&" + field("identifier", twoFactor_.identifier));
    request.cookies = twoFactor_.cookies;
    setFormHeaders(request.headers, site_.root);
    return request;
}

http::HttpSimpleRequest Auth::createChallengeSelectRequest(int index)
{
    if (checkpointUrl_.empty())
        throw std::runtime_error("createChallengeCodeRequest: Invalid state");
    // The index is a position in choices_, and the value stored there is what gets posted. With no
    // choices even index 0 is refused, since 0 >= 0.
    if (index < 0 || static_cast<std::size_t>(index) >= choices_.size())
        throw std::runtime_error("invalid index");
    http::HttpSimpleRequest request = formPost(checkpointUrl_, field("choice", choices_[index].value));
    setFormHeaders(request.headers, checkpointUrl_);
    return request;
}

http::HttpSimpleRequest Auth::createChallengeCodeRequest(const std::string& code)
{
    if (checkpointUrl_.empty())
        throw std::runtime_error("createChallengeCodeRequest: Invalid state");
    // The code goes to the same address as the choice before it, and that address is also the
    // referer.
    http::HttpSimpleRequest request = formPost(checkpointUrl_, field("security_code", code));
    setFormHeaders(request.headers, checkpointUrl_);
    return request;
}

http::HttpSimpleRequest Auth::processLogoutRequestStep1(const http::HttpSimpleResponse& reply,
                                                        const std::string& userName)
{
    updateCsrf(reply);
    // A local copy: merging the reply's cookies into it leaves the stored session unchanged.
    http::HttpCookies cookies = token_.getCookies();
    http::MergeCookies(cookies, reply.cookies);
    // Kept now because step 2 receives a different reply, the profile page. A reply without this
    // cookie overwrites what an earlier logout left.
    mid_ = reply.cookies.GetValue("mid");
    return prepareSimpleGetPageRequest(profileUrl(site_, userName), cookies);
}

// Call it after step 1 with the reply to that request. The token travels in the form body here, so
// updateCsrf must run before the body is put together, and the AJAX headers of setFormHeaders are
// not sent.
http::HttpSimpleRequest Auth::processLogoutRequestStep2(const http::HttpSimpleResponse& reply,
                                                        const std::string& userName)
{
    updateCsrf(reply);
    http::HttpSimpleRequest request =
        formPost(site_.origin + "/accounts/logout/", field("csrfmiddlewaretoken", csrfToken_));
    request.headers.SetHeader("Accept-Language", "en-US");
    request.headers.SetHeader("Accept",
                              "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    request.headers.SetHeader("Content-Type", "application/x-www-form-urlencoded");
    request.headers.SetHeader("Pragma", "no-cache");
    request.headers.SetHeader("Cache-Control", "no-cache");
    request.headers.SetHeader("Referer", profileUrl(site_, userName));
    request.cookies = token_.getCookies();
    http::MergeCookies(request.cookies, reply.cookies);
    // An empty value erases: a "mid" the first page did not set is not sent.
    request.cookies.SetCookie("mid", mid_);
    return request;
}

} // namespace instagram
} // namespace velquor
