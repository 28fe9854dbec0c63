#pragma once

// What the actions on one post (like, comment, remove a comment) share: the
// run's working state, the checks of the ids that go into request paths, the
// reload of the post, sending the action's POST and reading its status.

#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/actions/InstagramAction.h>
#include <velquor/instagramcommunity/records/Refresh.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class ActionServices;
class Photo;

namespace details
{

typedef boost::function<void(const ActionResult&)> Report;

// One run of a post action; every continuation shares it.
struct PostRun
{
    explicit PostRun(const Report& report) : report(report) {}

    const Report report;
    int stage = 0;
    http::HttpSimpleRequest request;
    http::HttpSimpleResponse reply;
    RefreshResult refresh;
    instagram::StatusDescription status;
    std::string text;
    AsyncTimerPtr pause;
    // The plain performer stays here while the debug one refers to it.
    http::HttpRequestPerformPtr performer;
    http::HttpRequestPerformPtr sender;
};

// The record holds the state, and it is true.
bool knownTrue(const boost::optional<bool>& value);

// A media id as it may stand in a request path: digits, optionally "_"
// and the owner's digits.
bool isMediaId(const std::string& id);
// Digits only.
bool isNumericId(const std::string& id);

// Wraps the action's callback: nothing for an empty one, and an exception
// it throws is logged under the action and swallowed.
Report wrapCallback(const boost::shared_ptr<InstagramAction>& action,
                    const InstagramAction::Callback& callback);

// Reads the post from its page.
RefreshSettings postPageRefresh();

// The outcome of the reload before the request: empty when the post can be
// acted on, else the report to make (after logging its line through the
// action). A media id that may not stand in a path counts as not loaded.
boost::optional<ActionResult> judgeReload(InstagramAction& action, const boost::shared_ptr<Photo>& post,
                                          const RefreshResult& refresh);

// A form POST of the action with the account's cookies merged with those
// the reload set (the reload's win), through the account's performer, or in
// debug mode through the debug performer that answers without sending.
void sendActionPost(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                    const boost::shared_ptr<PostRun>& run, const std::string& path,
                    const std::string& referer, const std::string& body,
                    const boost::function<void()>& resume);

// Reads the reply's status into the run; a reply that is not JSON is
// logged (loggedBody) and leaves what was read.
void readStatus(InstagramAction& action, PostRun& run);

// Logs the failure (body as loggedBody gives it) when the
// reply carries an error or a status other than "ok"; the report to make
// then, with the status attached. `privateSkip`: an error for a post whose
// owner is known private and not followed is a skip.
boost::optional<ActionResult> judgeReply(InstagramAction& action, const boost::shared_ptr<Photo>& post,
                                         const PostRun& run, bool privateSkip);

// Counts a performed action in the account's event log; an account
// without a live context has none, and the action has succeeded all the same.
void registerActionEvent(const boost::shared_ptr<ActionServices>& core,
                         const boost::shared_ptr<Account>& account, const std::string& label);

// The members of an older stored record, by their dotted paths under
// "root" in lower case: scalars as text, objects as their raw JSON text.
// Text that cannot be read gives what was read before the fault.
struct RecordMembers
{
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> objects;

    boost::optional<std::string> value(const std::string& path) const;
    boost::optional<std::string> object(const std::string& path) const;
};
RecordMembers readRecordMembers(const std::string& json);

// What the exception being handled says (what() of a standard one), for
// a log line of its own.
std::string exceptionMessage();

// Body text for a log line: cut as quoteForLog cuts it, tokens masked.
std::string loggedBody(const std::string& body);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
