/*
 * Runs the web login of an ig::Auth object against canned replies, without any network. Each test
 * feeds HttpSimpleResponse values to the process... methods, then checks the outcome number, the
 * state kept in the object and the requests the create... methods build from it. That state ties
 * the calls together: cookies, the CSRF token, the two-factor data, the checkpoint URL and its
 * choices come from earlier replies and go into later requests, so the order of calls inside a
 * test matters. The parsers for checkpoint pages, login replies and session cookies are also
 * tested on their own.
 */
#include <velquor/instagram/Auth.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/Challenge.h>
#include <velquor/instagram/SiteAddress.h>

namespace ig = velquor::instagram;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;

namespace
{

// The HTTP status itself becomes the error value, in the library's HTTP category, so 400 here is
// what a client would report for a 400 reply.
boost::system::error_code httpStatus(int status)
{
    return boost::system::error_code(status, velquor::http::get_http_error_category());
}

HttpSimpleResponse reply(int status, const std::string& content)
{
    HttpSimpleResponse r;
    // A 200 leaves the error unset, which is how success looks to the code under test. The status
    // is stored nowhere else in the reply.
    if (status != 200)
        r.error = httpStatus(status);
    r.content = content;
    return r;
}

// Keeps the order in which the headers were added, so tests can compare the whole sequence or just
// its first or last name.
std::vector<std::string> headerNames(const HttpSimpleRequest& request)
{
    std::vector<std::string> names;
    for (const auto& header : request.headers.items)
        names.push_back(header.name);
    return names;
}

// Not Instagram's own site: every address below must come from the login
// state's site.
class AuthTest : public ::testing::Test
{
protected:
    // The first name is the bare domain and the second the host that relative addresses are
    // completed with. Both count as the site when a checkpoint URL is judged.
    const ig::SiteAddress site = ig::SiteAddress::forHost("instagram.test", "www.instagram.test");
};

// --- checkpoint page ------------------------------------------------------------

std::string challengePage(const std::string& content)
{
    // The content goes in as raw JSON. The trailing "x" member holds a closing brace inside a
    // string: counting braces without regard to strings would end the object there, one quote too
    // early, and leave invalid JSON.
    return "<html><script>window._sharedData = {\"entry_data\":{\"Challenge\":[{\"extraData\":{\"content\":" +
           content + "}}]},\"x\":\"}\"};</script></html>";
}

TEST(Challenge, ChoicesOfThePage)
{
    // The values are JSON numbers here and strings in the later cases. Both must come out as text,
    // 0 as "0".
    const std::string twoChoices = "[{\"fields\":[{\"values\":[{\"label\":\"Phone: +1 *** 12\",\"value\":0},"
                                   "{\"label\":\"Email: a***@example.com\",\"value\":1}]}]}]";
    struct Case
    {
        const char* name;
        std::string page;
        // Label first, then value. Plain pairs let the whole list be compared at once, order
        // included.
        std::vector<std::pair<std::string, std::string>> choices;
    };
    // In the second case only the third entry survives: the first lacks a value, the second has an
    // empty one, and the third gives an empty label with "2". In the third case the empty "fields"
    // list yields no choice, so the search moves on to "x" and stops there, never adding "y". The
    // last three pages must give an empty list, not an exception.
    const Case cases[] = {
        {"two choices",
         challengePage(twoChoices),
         {{"Phone: +1 *** 12", "0"}, {"Email: a***@example.com", "1"}}},
        {"no value or empty value dropped, no label kept",
         challengePage("[{\"fields\":[{\"values\":[{\"label\":\"a\"},{\"label\":\"b\",\"value\":\"\"},"
                       "{\"value\":\"2\"}]}]}]"),
         {{"", "2"}}},
        {"first content with choices wins",
         challengePage("[{\"fields\":[]},{\"fields\":[{\"values\":[{\"label\":\"x\",\"value\":\"7\"}]}]},"
                       "{\"fields\":[{\"values\":[{\"label\":\"y\",\"value\":\"8\"}]}]}]"),
         {{"x", "7"}}},
        {"paths ignore case",
         "<script>window._sharedData={\"ENTRY_DATA\":{\"CHALLENGE\":[{\"EXTRADATA\":{\"CONTENT\":[{"
         "\"FIELDS\":[{"
         "\"VALUES\":[{\"LABEL\":\"L\",\"VALUE\":\"v\"}]}]}]}}]}};</script>",
         {{"L", "v"}}},
        {"no shared data", "<html>window.other = " + twoChoices + "</html>", {}},
        {"no challenge content", "<script>window._sharedData = {\"config\":{}};</script>", {}},
        {"not JSON", "<script>window._sharedData = {nope", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> got;
        for (const ig::ChallengeChoice& choice : ig::processChallengeHtml(c.page))
            got.emplace_back(choice.label, choice.value);
        EXPECT_EQ(got, c.choices);
    }
    // A null pointer with length zero is valid input and means no choices.
    EXPECT_TRUE(ig::parseChallengeJson(nullptr, 0).empty());
}

// --- replies --------------------------------------------------------------------

TEST(AuthResponseInfo, ReadsKeyPathsIgnoringCase)
{
    const ig::AuthResponseInfo info = ig::AuthResponseInfo::parseResponse(
        "{\"Two_Factor_Required\":true,\"user\":false,\"two_factor_info\":{\"username\":\"anna\","
        "\"obfuscated_phone_number\":\"** 12\",\"two_factor_identifier\":\"id1\"},\"message\":\"m\","
        "\"STATUS\":\"fail\",\"checkpoint_url\":\"/c/\"}");
    EXPECT_TRUE(info.twoFactorRequired);
    // The field has three states: true, false and absent. An explicit false is what marks an
    // unknown user in the login replies, so it must not be confused with a missing key.
    EXPECT_EQ(info.user, boost::optional<bool>(false));
    EXPECT_EQ(info.twoFactorUserName, "anna");
    EXPECT_EQ(info.obfuscatedPhone, "** 12");
    EXPECT_EQ(info.twoFactorIdentifier, "id1");
    EXPECT_EQ(info.message, "m");
    EXPECT_EQ(info.status, "fail");
    EXPECT_EQ(info.checkpointUrl, "/c/");

    // Text that is not JSON gives a default object and does not throw, so error pages can be
    // passed in as they are.
    const ig::AuthResponseInfo empty = ig::AuthResponseInfo::parseResponse("<html>not json</html>");
    EXPECT_FALSE(empty.twoFactorRequired);
    // Tests that the optional is unset, not that it holds false.
    EXPECT_FALSE(empty.user);
    EXPECT_TRUE(empty.message.empty());
    // A value that cannot be read as a boolean counts as false.
    EXPECT_FALSE(
        ig::AuthResponseInfo::parseResponse("{\"two_factor_required\":\"maybe\"}").twoFactorRequired);
}

TEST(AuthToken, FromCookiesAndHeaders)
{
    velquor::http::HttpCookies cookies;
    cookies.SetCookie("sessionid", "s1");
    // Differs from the first cookie by case only. It must neither replace "s1" nor be found in its
    // place.
    cookies.SetCookie("SessionId", "other");
    EXPECT_EQ(ig::AuthToken(cookies).getSessionId(), "s1");

    velquor::http::HttpHeaders headers;
    // The session cookie sits in the second header, under a lower-case name. The search must pass
    // over the unrelated cookie, ignore the case of the header name and cut the value at the first
    // semicolon.
    headers.items.push_back({"Set-Cookie", "csrftoken=c; Path=/"});
    headers.items.push_back({"set-cookie", "sessionid=s2; Path=/; HttpOnly"});
    EXPECT_EQ(ig::AuthToken(headers).getSessionId(), "s2");

    // An empty token gives no cookie at all, not a "sessionid" with an empty value.
    EXPECT_TRUE(ig::AuthToken().getCookies().values.empty());
    EXPECT_EQ(ig::AuthToken("s3").getCookies().GetValue("sessionid"), "s3");
}

TEST_F(AuthTest, LoginRepliesAndTheirOutcomes)
{
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        // 0 is a refusal, 1 a demand for a two-factor code, 2 a checkpoint with a usable URL, 3 an
        // accepted reply.
        int result;
        std::string checkpointUrl;
        bool invalidUser;
        // Compared for result 0 only.
        std::string message;
    };
    // Stops inside the URL string; each case appends the URL and the closing quote and brace.
    const std::string checkpoint = "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"";
    const Case cases[] = {
        {"accepted", 200, "{\"authenticated\":true,\"user\":true}", 3, "", false, ""},
        {"wrong password: 200 too", 200, "{\"authenticated\":false,\"user\":true}", 3, "", false, ""},
        {"unknown user", 400, "{\"user\":false,\"message\":\"no such user\"}", 0, "", true, "no such user"},
        {"user true", 400, "{\"user\":true,\"message\":\"m\"}", 0, "", false, "m"},
        {"user absent", 400, "{\"message\":\"m\"}", 0, "", false, "m"},
        {"not JSON", 500, "<html>", 0, "", false, ""},
        {"two-factor", 400, "{\"two_factor_required\":true,\"message\":\"\"}", 1, "", false, ""},
        {"two-factor on 200", 200, "{\"two_factor_required\":true}", 1, "", false, ""},
        {"checkpoint, leading slash", 400, checkpoint + "/challenge/1/n/\"}", 2,
         "https://www.instagram.test/challenge/1/n/", false, ""},
        {"checkpoint, relative", 400, checkpoint + "challenge/1/n/\"}", 2,
         "https://www.instagram.test/challenge/1/n/", false, ""},
        {"checkpoint, absolute", 400, checkpoint + "https://www.instagram.test/c/\"}", 2,
         "https://www.instagram.test/c/", false, ""},
        {"checkpoint, subdomain", 400, checkpoint + "https://i.instagram.test/c/\"}", 2,
         "https://i.instagram.test/c/", false, ""},
        {"checkpoint, host without scheme", 400, checkpoint + "www.instagram.test/c/\"}", 2,
         "https://www.instagram.test/c/", false, ""},
        {"checkpoint, domain without scheme", 400, checkpoint + "instagram.test/c/\"}", 2,
         "https://instagram.test/c/", false, ""},
        {"checkpoint message in capitals", 400,
         "{\"message\":\"CHECKPOINT_REQUIRED\",\"checkpoint_url\":\"/c/\"}", 2,
         "https://www.instagram.test/c/", false, "CHECKPOINT_REQUIRED"},
        {"checkpoint without URL", 400, "{\"message\":\"checkpoint_required\"}", 0, "", false,
         "checkpoint_required"},
        {"checkpoint on 200 is accepted", 200, checkpoint + "/c/\"}", 3, "", false, ""},
        // The code and the cookies would go where the URL points: only the
        // site over TLS is taken.
        {"checkpoint in clear", 400, checkpoint + "http://www.instagram.test/c/\"}", 0, "", false,
         "checkpoint_required"},
        {"checkpoint on another host", 400, checkpoint + "https://evil.example/c/\"}", 0, "", false,
         "checkpoint_required"},
        {"checkpoint on a look-alike host", 400, checkpoint + "instagram.test.evil.example/c/\"}", 0, "",
         false, "checkpoint_required"},
        {"checkpoint on a suffix-alike host", 400, checkpoint + "https://notinstagram.test/c/\"}", 0, "",
         false, "checkpoint_required"},
        {"checkpoint behind user info", 400, checkpoint + "www.instagram.test@evil.example/c/\"}", 0, "",
         false, "checkpoint_required"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no checkpoint or two-factor state leaks from one row to
        // the next.
        ig::Auth auth(site);
        // Set beforehand so that the drop to false after result 3 is visible. An accepted reply
        // does not by itself mark the object as authorized.
        auth.authorized(true);
        const int result = auth.processAuthResponse(reply(c.status, c.body));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(auth.checkpointUrl(), c.checkpointUrl);
        EXPECT_EQ(auth.invalidUser(), c.invalidUser);
        EXPECT_EQ(auth.isAuthTwoFactor(), c.result == 1);
        if (c.result == 0)
        {
            EXPECT_EQ(auth.authTwoFactorMessage(), c.message);
        }
        if (c.result == 3)
        {
            EXPECT_FALSE(auth.authorized());
        }
        // The refused URL is kept exactly when a checkpoint named one and it was not taken. The
        // "checkpoint without URL" case has the same message but no such key in its body, so
        // nothing is kept.
        EXPECT_EQ(!auth.refusedCheckpointUrl().empty(),
                  c.result == 0 && c.message == "checkpoint_required" &&
                      c.body.find("checkpoint_url") != std::string::npos);
    }
}

TEST_F(AuthTest, AcceptedReplyTakesTheSessionAndClearsTheCheckpoint)
{
    ig::Auth auth(site);
    // Puts a checkpoint URL into the object first; without it the later check for an empty URL
    // would prove nothing.
    ASSERT_EQ(auth.processAuthResponse(
                  reply(400, "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"/c/\"}")),
              2);
    HttpSimpleResponse ok = reply(200, "{\"authenticated\":true}");
    // The reply's cookie list stays empty, so the session id can only come from this header.
    ok.headers.items.push_back({"Set-Cookie", "sessionid=s9; Path=/"});
    EXPECT_EQ(auth.processAuthResponse(ok), 3);
    EXPECT_EQ(auth.token().getSessionId(), "s9");
    EXPECT_TRUE(auth.checkpointUrl().empty());
    // No "sessionid" cookie: accepted with an empty token.
    EXPECT_EQ(auth.processAuthResponse(reply(200, "{}")), 3);
    // The token is replaced on each acceptance: "s9" from the reply before must not survive.
    EXPECT_TRUE(auth.token().getSessionId().empty());
}

TEST_F(AuthTest, TwoFactorDemandAndReplies)
{
    ig::Auth auth(site);
    HttpSimpleResponse demand = reply(
        400, "{\"two_factor_required\":true,\"message\":\"enter code\",\"two_factor_info\":{\"username\":"
             "\"anna\",\"obfuscated_phone_number\":\"+1 ** 12\",\"two_factor_identifier\":\"tfid\"}}");
    // Must be remembered with the demand, because createTwoFactorRequest() takes only the code and
    // has no reply to read cookies from.
    demand.cookies.SetCookie("csrftoken", "c1");
    ASSERT_EQ(auth.processAuthResponse(demand), 1);
    EXPECT_EQ(auth.authTwoFactorPhone(), "+1 ** 12");
    EXPECT_EQ(auth.authTwoFactorMessage(), "enter code");

    // The status is matched ignoring case. A refused code replaces the message but leaves the
    // two-factor step open for another try.
    EXPECT_EQ(auth.processTwoFactorResponse(reply(400, "{\"status\":\"FAIL\",\"message\":\"wrong code\"}")),
              0);
    EXPECT_TRUE(auth.isAuthTwoFactor());
    EXPECT_EQ(auth.authTwoFactorMessage(), "wrong code");
    // With status "error" the message "x" is not taken over, and the earlier "wrong code" is
    // cleared as well. The step still stays open.
    EXPECT_EQ(auth.processTwoFactorResponse(reply(500, "{\"status\":\"error\",\"message\":\"x\"}")), 0);
    EXPECT_TRUE(auth.isAuthTwoFactor());
    EXPECT_EQ(auth.authTwoFactorMessage(), "");

    // The refused code can be sent again, with the demand's data and cookies.
    const HttpSimpleRequest again = auth.createTwoFactorRequest("123 456");
    // User name and identifier come from the stored demand. The space in the code is sent as %20
    // and not removed.
    EXPECT_EQ(again.content, "username=anna&verificationCode=123%20456&identifier=tfid&queryParams=%7B%7D");
    EXPECT_EQ(again.cookies.GetValue("csrftoken"), "c1");
    EXPECT_EQ(again.headers.GetHeader("Referer"), "https://www.instagram.test/");

    HttpSimpleResponse accepted = reply(200, "{\"authenticated\":true}");
    accepted.headers.items.push_back({"Set-Cookie", "sessionid=s2; Path=/"});
    EXPECT_EQ(auth.processTwoFactorResponse(accepted), 3);
    // Acceptance ends the step and drops its data, which is why asking for a resend afterwards
    // throws.
    EXPECT_FALSE(auth.isAuthTwoFactor());
    EXPECT_EQ(auth.authTwoFactorPhone(), "");
    EXPECT_EQ(auth.token().getSessionId(), "s2");
    EXPECT_THROW(auth.createTwoFactorResendRequest(), std::runtime_error);
}

// Success needs an explicit "ok" status, in whatever case; a missing status counts as failure.
// Unlike the login replies, a body that is not JSON throws here instead of giving a failure
// result.
TEST_F(AuthTest, ChoiceReplies)
{
    ig::Auth auth(site);
    EXPECT_TRUE(auth.processChallengeSelectResponse(reply(200, "{\"status\":\"OK\"}")));
    EXPECT_FALSE(auth.processChallengeSelectResponse(reply(200, "{\"status\":\"fail\"}")));
    EXPECT_FALSE(auth.processChallengeSelectResponse(reply(200, "{\"other\":1}")));
    EXPECT_ANY_THROW(auth.processChallengeSelectResponse(reply(200, "<html>")));
}

TEST_F(AuthTest, CsrfAndRolloutHashAccumulate)
{
    ig::Auth auth(site);
    HttpSimpleResponse page =
        reply(200, "{\"config\":{\"csrf_token\":\"fromPage\"},\"rollout_hash\":\"rh1\"}");
    page.cookies.SetCookie("csrftoken", "fromCookie");
    // Called for its side effect: it stores the token and the rollout hash of the page. The
    // request it returns is not needed.
    auth.createLoginPageRequest(page);
    HttpSimpleResponse cookieOnly = reply(200, "{}");
    cookieOnly.cookies.SetCookie("csrftoken", "fromCookie2");
    // The newer cookie replaces the stored token, while "rh1" stays because this page has no hash.
    // Each value is updated on its own.
    HttpSimpleRequest post = auth.createAuthRequest(cookieOnly, "anna", "pw");
    EXPECT_EQ(post.headers.GetHeader("X-CSRFtoken"), "fromCookie2");
    EXPECT_EQ(post.headers.GetHeader("X-Instagram-Ajax"), "rh1");
    // A page with neither keeps what was seen.
    post = auth.createAuthRequest(reply(200, "<html></html>"), "anna", "pw");
    EXPECT_EQ(post.headers.GetHeader("X-CSRFtoken"), "fromCookie2");
    EXPECT_EQ(post.headers.GetHeader("X-Instagram-Ajax"), "rh1");
}

// --- requests -------------------------------------------------------------------

TEST_F(AuthTest, FormPostsEncodeEveryValueInHeaderOrder)
{
    ig::Auth auth(site);
    HttpSimpleResponse page = reply(200, "{}");
    page.cookies.SetCookie("csrftoken", "tok");
    page.cookies.SetCookie("mid", "m1");
    // Both values hold characters that would break a form body: a bare "&" would start a new field
    // and a bare "+" would be read as a space. So "p&w=d +%" must become "p%26w%3Dd%20%2B%25".
    const HttpSimpleRequest post = auth.createAuthRequest(page, "+15550001@x.example", "p&w=d +%");
    EXPECT_EQ(post.method, boost::beast::http::verb::post);
    EXPECT_EQ(post.url, "https://www.instagram.test/accounts/login/ajax/");
    EXPECT_EQ(post.content, "username=%2B15550001%40x.example&password=p%26w%3Dd%20%2B%25"
                            "&queryParams=%7B%22source%22%3A%22auth_switcher%22%7D");
    EXPECT_EQ(post.cookies.GetValue("mid"), "m1");
    // Compares the complete list, so an added, missing or moved header fails the test.
    EXPECT_EQ(
        headerNames(post),
        (std::vector<std::string>{"Referer", "Origin", "Content-Type", "Accept-Language", "Pragma",
                                  "Cache-Control", "X-CSRFtoken", "X-Requested-With", "X-Instagram-Ajax"}));
    EXPECT_EQ(post.headers.GetHeader("Referer"), "https://www.instagram.test/accounts/login/");
    EXPECT_EQ(post.headers.GetHeader("Origin"), "https://www.instagram.test");
    EXPECT_EQ(post.headers.GetHeader("Content-Type"), "application/x-www-form-urlencoded");
    // The value used as long as no rollout hash has been seen.
    EXPECT_EQ(post.headers.GetHeader("X-Instagram-Ajax"), "1");

    // Plain names pass unchanged; without a CSRF token there is no header.
    ig::Auth fresh(site);
    const HttpSimpleRequest plain = fresh.createAuthRequest(reply(200, "{}"), "anna_b.c", "pw1");
    EXPECT_EQ(plain.content,
              "username=anna_b.c&password=pw1&queryParams=%7B%22source%22%3A%22auth_switcher%22%7D");
    // Reaching end() shows that the header is left out, not sent with an empty value.
    EXPECT_FALSE(plain.headers.Find("X-CSRFtoken") != plain.headers.items.end());
}

TEST_F(AuthTest, TwoFactorResendAndChallengeRequestsNeedTheirState)
{
    ig::Auth auth(site);
    // Caught by hand because the text is checked too. ADD_FAILURE() records the failure without
    // throwing, so the catch block does not hide it.
    try
    {
        auth.createTwoFactorResendRequest();
        ADD_FAILURE() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "createTwoFactorResendRequest: Invalid state");
    }
    // Unlike a resend, sending a code does not require an earlier demand.
    EXPECT_NO_THROW(auth.createTwoFactorRequest("1"));
    // Without a checkpoint even index -1 reports the invalid state, so the state is checked before
    // the index.
    for (int index : {-1, 0})
    {
        try
        {
            auth.createChallengeSelectRequest(index);
            ADD_FAILURE() << "no throw";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "createChallengeCodeRequest: Invalid state");
        }
    }
    EXPECT_THROW(auth.createChallengeCodeRequest("1"), std::runtime_error);

    // From here the state is built in its required order: the login reply supplies the checkpoint
    // URL, then the page supplies the choices.
    ASSERT_EQ(auth.processAuthResponse(reply(
                  400, "{\"message\":\"checkpoint_required\",\"checkpoint_url\":\"/challenge/7/n0/\"}")),
              2);
    auth.processChallengeResponse(reply(
        200, challengePage("[{\"fields\":[{\"values\":[{\"label\":\"a\",\"value\":\"0\"},{\"label\":\"b\","
                           "\"value\":\"a b&c\"}]}]}]")));
    ASSERT_EQ(auth.challengeChoices().size(), 2u);
    // Two choices make 0 and 1 valid, so these are the nearest values outside the range. With the
    // state present, the error is now about the index.
    for (int index : {-1, 2})
    {
        try
        {
            auth.createChallengeSelectRequest(index);
            ADD_FAILURE() << "no throw for " << index;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "invalid index");
        }
    }
    // The index is a position in the list, and what is sent is the value found there: 1 selects "a
    // b&c", encoded as "a%20b%26c".
    const HttpSimpleRequest select = auth.createChallengeSelectRequest(1);
    EXPECT_EQ(select.url, "https://www.instagram.test/challenge/7/n0/");
    EXPECT_EQ(select.content, "choice=a%20b%26c");
    EXPECT_EQ(select.headers.GetHeader("Referer"), select.url);
    // Neither reply carried a cookie, so there is none to send.
    EXPECT_TRUE(select.cookies.values.empty());
    const HttpSimpleRequest code = auth.createChallengeCodeRequest("12 34");
    EXPECT_EQ(code.content, "security_code=12%2034");
    EXPECT_EQ(headerNames(code).front(), "Referer");
}

TEST_F(AuthTest, StartPageAndLoginPage)
{
    ig::Auth auth("s1", site);
    // An empty argument means no Referer header at all. A non-empty one is appended last, after
    // "Upgrade-Insecure-Requests".
    HttpSimpleRequest init = auth.createInitRequest("");
    EXPECT_EQ(init.url, "https://www.instagram.test/");
    EXPECT_EQ(init.cookies.GetValue("sessionid"), "s1");
    EXPECT_EQ(headerNames(init).back(), "Upgrade-Insecure-Requests");
    EXPECT_TRUE(init.headers.Find("Referer") == init.headers.items.end());
    // Without a session id the first request carries no cookies.
    init = ig::Auth(site).createInitRequest("https://www.instagram.test/challenge/1/");
    EXPECT_EQ(headerNames(init).back(), "Referer");
    EXPECT_EQ(init.headers.GetHeader("Referer"), "https://www.instagram.test/challenge/1/");
    EXPECT_TRUE(init.cookies.values.empty());

    HttpSimpleResponse start = reply(200, "{}");
    start.cookies.SetCookie("csrftoken", "c");
    // Cookies of the start page are passed on, and the Referer is the login address without the
    // query.
    const HttpSimpleRequest page = auth.createLoginPageRequest(start);
    EXPECT_EQ(page.url, "https://www.instagram.test/accounts/login/?__a=1");
    EXPECT_EQ(page.headers.GetHeader("Referer"), "https://www.instagram.test/accounts/login/");
    EXPECT_EQ(page.headers.GetHeader("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(page.cookies.GetValue("csrftoken"), "c");
}

TEST_F(AuthTest, LogoutSteps)
{
    ig::Auth auth("s1", site);
    HttpSimpleResponse start = reply(200, "{}");
    start.cookies.SetCookie("csrftoken", "c1");
    start.cookies.SetCookie("mid", "m1");
    // Step 1 reads the CSRF token and "mid" from the start page and keeps them for step 2. The
    // user name is encoded as a path segment, so "a+b" becomes "a%2Bb".
    const HttpSimpleRequest profile = auth.processLogoutRequestStep1(start, "a+b");
    EXPECT_EQ(profile.url, "https://www.instagram.test/a%2Bb/");
    EXPECT_EQ(profile.cookies.GetValue("sessionid"), "s1");
    EXPECT_EQ(profile.cookies.GetValue("mid"), "m1");

    // This reply carries no cookies, so the token and "mid" in the request below can only be those
    // kept by step 1.
    const HttpSimpleRequest post = auth.processLogoutRequestStep2(reply(200, "<html>"), "a+b");
    EXPECT_EQ(post.url, "https://www.instagram.test/accounts/logout/");
    EXPECT_EQ(post.method, boost::beast::http::verb::post);
    // Logout sends the token as a form field; the header list below has no "X-CSRFtoken".
    EXPECT_EQ(post.content, "csrfmiddlewaretoken=c1");
    EXPECT_EQ(headerNames(post), (std::vector<std::string>{"Accept-Language", "Accept", "Content-Type",
                                                           "Pragma", "Cache-Control", "Referer"}));
    EXPECT_EQ(post.headers.GetHeader("Referer"), "https://www.instagram.test/a%2Bb/");
    EXPECT_EQ(post.cookies.GetValue("mid"), "m1");
    EXPECT_EQ(post.cookies.GetValue("sessionid"), "s1");

    // No "mid" from the start page: none is sent, even one the profile set.
    ig::Auth other;
    // An error reply without cookies does not stop step 1; it just leaves nothing to remember.
    other.processLogoutRequestStep1(reply(500, ""), "anna");
    HttpSimpleResponse page = reply(200, "");
    page.cookies.SetCookie("mid", "late");
    const HttpSimpleRequest bare = other.processLogoutRequestStep2(page, "anna");
    // The field is still sent, with an empty value, when no token was seen.
    EXPECT_EQ(bare.content, "csrfmiddlewaretoken=");
    EXPECT_EQ(bare.cookies.GetValue("mid"), "");
}

} // namespace
