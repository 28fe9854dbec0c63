/*
 * Chooses the object that performs an account's HTTP requests, and offers a debug wrapper that
 * fakes actions. The wrapper matches a request's URL against comment, friendship and like
 * patterns. A match is answered with made-up JSON through the core's executor and never reaches
 * the wrapped performer, while other requests are passed on unchanged. The core is held weakly, so
 * it must still be alive for a faked reply to be delivered.
 */
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>

#include <cctype>
#include <ctime>
#include <random>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <nlohmann/json.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/ZqRegex.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineBasics.h>

namespace velquor
{
namespace instagramcommunity
{

http::HttpRequestPerformPtr ICHttpRequestPerform::create(const boost::shared_ptr<EngineBasics>& core,
                                                         const boost::shared_ptr<Account>& account)
{
    return createOn(executorOf(core), account);
}

// An account's own performer takes precedence, and the context is then unused. A new one is made
// only for a null account or one without a performer.
http::HttpRequestPerformPtr ICHttpRequestPerform::createOn(const boost::shared_ptr<AsyncContext>& context,
                                                           const boost::shared_ptr<Account>& account)
{
    if (account)
        if (http::HttpRequestPerformPtr own = account->httpRequest())
            return own;
    return AsyncHttpRequestPerform::create(context);
}

namespace
{

// Digits from a generator seeded with the current second, so ids drawn
// within one second share their first digits; a local generator leaves the
// C runtime's one alone.
std::string generateRandomId(std::size_t digits)
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    std::string id;
    for (std::size_t i = 0; i < digits; ++i)
        id += static_cast<char>('0' + generator() % 10);
    return id;
}

// Tells a full match from a failed one: both captured parts, such as the id and the action, must
// be present and non-empty.
bool bothGroups(const std::vector<std::string>& groups)
{
    return groups.size() == 2 && !groups[0].empty() && !groups[1].empty();
}

const char* const kOk = "{\"status\": \"ok\"}";

// Builds the reply to an added comment. The pattern takes everything after "comment_text=" to the
// end, so the text is expected to be the last field.
std::string fakeComment(const std::string& content)
{
    // The form field arrives encoded; the reply must stay valid JSON
    // whatever the comment holds.
    const std::string text = http::UrlDecode(SearchRegex(content, "comment_text=(.+)", 1));
    const std::string authorId = generateRandomId(9);
    const long long now = static_cast<long long>(std::time(nullptr));
    const std::string commentId = generateRandomId(17);
    // dump() supplies the quotes and escapes around the text, which is why %2% stands unquoted in
    // the format. The replace handler substitutes invalid UTF-8, where the default one would
    // throw.
    return (boost::format(" {\"id\": \"%1%\", \"text\": %2%, \"created_time\": %3%, \"status\": \"ok\", "
                          "\"from\": { \"id\": \"%4%\", \"username\": \"%5%\", \"full_name\": \"%6%\", "
                          "\"profile_picture\": \"%7%\" } } ") %
            commentId % nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) %
            now % authorId % "fake_user" % "fake user" % "https://example.com/fake_user.jpg")
        .str();
}

} // namespace

// Returns the made-up reply for an action URL, or an empty string, which perform() takes as "not
// an action". The checks run in turn and a later match overwrites an earlier one.
std::string ICHttpRequestPerformActionDebug::cannedContent(const std::string& url, const std::string& content)
{
    std::string reply;
    if (!SearchRegex(url, "\\/web\\/comments\\/([^\\/]+)\\/add", 1).empty())
        reply = fakeComment(content);
    if (bothGroups(SearchRegexEx(url, "\\/web\\/comments\\/([^\\/]+)\\/delete\\/([^\\/]+)")))
        reply = kOk;
    const std::vector<std::string> friendship =
        SearchRegexEx(url, "\\/web\\/friendships\\/([^\\/]+)\\/([^\\/]+)");
    // For "/web/friendships/123/follow/" the groups are "123" and "follow", which gives the
    // "following" result; "unfollow" or another action gets the plain ok.
    if (bothGroups(friendship))
        reply = boost::algorithm::iequals(friendship[1], "follow")
                    ? "{\"result\": \"following\", \"status\": \"ok\"}"
                    : kOk;
    if (bothGroups(SearchRegexEx(url, "\\/web\\/likes\\/([^\\/]+)\\/([^\\/]+)")))
        reply = kOk;
    return reply;
}

ICHttpRequestPerformActionDebug::ICHttpRequestPerformActionDebug(const boost::shared_ptr<EngineBasics>& core,
                                                                 const http::HttpRequestPerformPtr& inner)
    : core_(core), inner_(inner)
{
}

http::HttpRequestPerformPtr
ICHttpRequestPerformActionDebug::create(const boost::shared_ptr<EngineBasics>& core,
                                        const http::HttpRequestPerformPtr& inner)
{
    return http::HttpRequestPerformPtr(new ICHttpRequestPerformActionDebug(core, inner));
}

void ICHttpRequestPerformActionDebug::perform(const http::HttpSimpleRequest& request, Callback callback)
{
    const std::string content = cannedContent(request.url, request.content);
    if (content.empty())
    {
        inner_->perform(request, callback);
        return;
    }
    const boost::shared_ptr<EngineBasics> core = core_.lock();
    // Without the core there is no executor to run the callback on, so the request ends here and
    // the callback is not called.
    if (!core)
        return;
    http::HttpSimpleResponse reply;
    reply.content = content;
    reply.url = request.url;
    core->log()->write(
        LogLevel(4), "ActionDebug",
        boost::format("!!! FAKE action: url: %1%, request content: %2%, response content: %3%") %
            request.url % request.content % reply.content);
    // Delivered through the executor, so the callback does not run inside perform(). Reply and
    // callback are copied into the closure because the locals are gone by then.
    core->executor().runAsync(
        [reply, callback]()
        {
            if (callback)
                callback(reply);
        });
}

} // namespace instagramcommunity
} // namespace velquor
