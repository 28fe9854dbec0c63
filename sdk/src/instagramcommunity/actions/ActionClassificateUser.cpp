/*
 * Classifies one user from the posts on their profile page and stores the outcome. The target is a
 * user or a post; for a post without a named user, perfromImpl first refreshes it to learn the
 * owner. Both ways meet in postMain, which puts mainStep on the executor to check the target and
 * session, end early on a stored outcome, or request the page. onPage then parses, classifies,
 * stores and reports, or arms a timer that leads back to mainStep. These steps share the target
 * user, the retry count and the timer as members, and their closures keep the action alive while
 * it waits.
 */
#include <velquor/instagramcommunity/actions/ActionClassificateUser.h>

#include <cstdlib>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/AccountSession.h"
#include "actions/details/PostActionSupport.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const classifyLabel = "ActionClassificateUser";
// Stands for a missing type: both direct create overloads refuse it, and the one reading a record
// falls back to it when no type is stored.
const ActionClassificateUser::ActionType classifyInvalidType = -1;
// 7 * 24 * 3600 seconds.
const std::int64_t classifyFreshSeconds = 604800;

void refuseClassify(const boost::shared_ptr<ActionServices>& core, const std::string& text)
{
    // Creation may be tried without services; the refusal then goes unlogged and the caller sees
    // just the null pointer.
    if (core)
        core->log()->write(LogLevel::Error, classifyLabel, text);
}

// Whether a classification dated `date` (seconds, as atoll reads the
// attribute) is less than 7 days old at `now`, in nanoseconds.
bool classificationIsFresh(std::int64_t date, std::chrono::system_clock::time_point now)
{
    const std::int64_t nowNanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // Whole seconds serve the two early exits; a date later than this second counts as fresh.
    const std::int64_t nowSeconds = nowNanos / 1000000000;
    // Far from now either way: no product that could overflow.
    if (date > nowSeconds)
        return true;
    // Lets one second more than the limit through, so the exact comparison below decides at the
    // border. A date of 0, which atoll gives for an empty attribute, ends here as stale.
    if (date < nowSeconds - classifyFreshSeconds - 1)
        return false;
    // The limit itself is already stale. A date 604799 seconds before the current whole second,
    // seen 0.9 s into it, gives 604799.9 s and is fresh; one 604800 seconds before it is not.
    return nowNanos - date * 1000000000 < classifyFreshSeconds * 1000000000;
}

} // namespace

// The base takes the targets in the order photo, user. The create overloads fill one of the two
// and leave the other null.
ActionClassificateUser::ActionClassificateUser(const boost::shared_ptr<ActionServices>& core,
                                               const boost::shared_ptr<Account>& account,
                                               const boost::shared_ptr<User>& user,
                                               const boost::shared_ptr<Photo>& photo, ActionType type,
                                               const Timing& timing)
    : TargetedAction(core, account, {photo, user, {}}, UserTarget, PhotoTarget), type_(type), timing_(timing)
{
}

ActionClassificateUser::~ActionClassificateUser()
{
    // The timer exists only after a first failed page load, hence the test.
    if (retryTimer_)
        retryTimer_->cancel();
}

boost::shared_ptr<ActionClassificateUser>
ActionClassificateUser::create(const boost::shared_ptr<ActionServices>& core,
                               const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                               ActionType type, const Timing& timing)
{
    // Refused before construction, so an action made here has a non-null user and a type other
    // than -1. Whether the user's name can be used is left to mainStep.
    if (!user || type == classifyInvalidType)
    {
        refuseClassify(core, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionClassificateUser>();
    }
    return velquor::details::makeShared<ActionClassificateUser>(core, account, user,
                                                                boost::shared_ptr<Photo>(), type, timing);
}

boost::shared_ptr<ActionClassificateUser>
ActionClassificateUser::create(const boost::shared_ptr<ActionServices>& core,
                               const boost::shared_ptr<Account>& account,
                               const boost::shared_ptr<Photo>& photo, ActionType type, const Timing& timing)
{
    // Only the pointer and the type are tested here. An empty post code passes and shows up in the
    // run, which then finds no user to work on.
    if (!photo || type == classifyInvalidType)
    {
        refuseClassify(core, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionClassificateUser>();
    }
    return velquor::details::makeShared<ActionClassificateUser>(core, account, boost::shared_ptr<User>(),
                                                                photo, type, timing);
}

// Reads back what serializeImpl wrote. A user name wins over a photo code when both are present; a
// record with a name but no type is refused without trying the photo code. The task settings are
// not used.
boost::shared_ptr<ActionClassificateUser>
ActionClassificateUser::create(const boost::shared_ptr<ActionServices>& core,
                               const boost::shared_ptr<Account>& account, const std::string& json,
                               const boost::shared_ptr<ActionTaskSettings>&)
{
    const KeyValueMap record = jsonToKeyValue(json);
    const std::string photoCode = record.get("photoCode");
    const std::string userName = record.get("userName");
    const std::string stored = record.get("actionType");
    // Empty text must not reach lexical_cast, which throws bad_lexical_cast on it. Other text that
    // is no int still throws, and that goes on to the caller.
    const ActionType type = stored.empty() ? classifyInvalidType : boost::lexical_cast<int>(stored);
    const boost::shared_ptr<ActionServices> services = core;
    if (!userName.empty())
    {
        if (type != classifyInvalidType)
            return create(core, account, User::create(services, account, userName, std::string()), type);
    }
    else if (!photoCode.empty() && type != classifyInvalidType)
        return create(core, account, Photo::create(services, account, photoCode), type);
    refuseClassify(core, "Can't create action: json: '" + json + "'");
    return boost::shared_ptr<ActionClassificateUser>();
}

// --- what it is -------------------------------------------------------------------------------

ActionClassificateUser::ActionType ActionClassificateUser::actionType() const
{
    return type_;
}

InstagramActionType ActionClassificateUser::typeImpl() const
{
    return InstagramActionType::ClassificateUser;
}

std::string ActionClassificateUser::typeIdImpl() const
{
    return "action.classificate";
}

std::string ActionClassificateUser::serializeImpl() const
{
    // Both keys are written even when a target is missing, then as empty text, which the reading
    // create treats as absent. After a run on a photo has found the owner, both are filled and the
    // user name decides on reading.
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> post = targetPhoto();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["userName"] = user ? user->userName() : std::string();
    value["photoCode"] = post ? post->code() : std::string();
    value["actionType"] = type_;
    // The replace handler puts a substitute character where a name or code is not valid UTF-8; the
    // default handler would throw there. The indent of -1 keeps the record on one line.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ActionClassificateUser::briefImpl() const
{
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> post = targetPhoto();
    return (boost::format("user: %1%, post: %2%, type: %3%") % (user ? user->userName() : std::string()) %
            (post ? post->code() : std::string()) % type_)
        .str();
}

std::string ActionClassificateUser::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return (boost::format("Action Classificate: from user: \"%1%\": %2%") % name % briefImpl()).str();
}

boost::system::error_code ActionClassificateUser::checkImpl()
{
    // No pre-check is made: a bad target or a missing session comes out as the result of the run,
    // from mainStep.
    return boost::system::error_code();
}

// --- the run ----------------------------------------------------------------------------------

void ActionClassificateUser::perfromImpl(const Callback& callback)
{
    // Captured by the closures of the run, so the action lives until they are done. It needs an
    // owning shared_ptr, which makeShared in create provides.
    const boost::shared_ptr<ActionClassificateUser> self = shared_from_this();
    const Report report = details::wrapCallback(self, callback);
    // A second run of the same action gets its full number of retries again.
    retryCount_ = 0;
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> post = targetPhoto();
    // A named user needs no lookup. Without a usable post there is nothing to look up either, so
    // that case goes on too, and mainStep reports it as an invalid argument.
    if ((user && !user->userName().empty()) || !post || post->code().empty())
    {
        postMain(report);
        return;
    }
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    log(LogLevel(6), "receive user data for photo: " + post->code());
    RefreshHelper::Settings settings;
    settings.update = true;
    settings.updateOwner = true;
    settings.retry = false;
    settings.downloadUserThumbnail = true;
    // The refresh error is deliberately unused in the handler: what counts is whether the post has
    // an owner afterwards. A failed refresh that leaves none ends in mainStep as an empty user.
    RefreshHelper::create(
        core, account(), settings, post,
        [self, post, report](const boost::system::error_code&)
        {
            if (!self->services())
                return;
            const boost::shared_ptr<User> owner = post->user();
            self->log(LogLevel(6), "receive user data for photo: " + post->code() +
                                       " complete, user: " + (owner ? owner->userName() : std::string()));
            // mainStep takes its user from userImpl(), so the owner has to be set before the step
            // is posted.
            self->setUserImpl(owner);
            self->postMain(report);
        });
}

void ActionClassificateUser::postMain(const Report& report)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionClassificateUser> self = shared_from_this();
    core->executor().runAsync([self, report]() { self->mainStep(report); });
}

// Entered for the first attempt and again for each retry. The checks are thus repeated after a
// pause, and a session lost or an outcome stored meanwhile ends the run without another page load.
void ActionClassificateUser::mainStep(const Report& report)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionClassificateUser> self = shared_from_this();
    const boost::system::error_code invalid = make_error_code(error::general::invalid_argument);
    try
    {
        const boost::shared_ptr<User> user = userImpl();
        // The name goes into the page's path: a user known only by id, or
        // by a name that is no user name, cannot be addressed.
        if (!user || !isValidUserName(user->userName()))
        {
            log(LogLevel::Error, "user is empty or invalid");
            report(ActionResult(boost::shared_ptr<User>(), ActionResultNotDone, invalid));
            return;
        }
        // From here on the user is known to be usable, so this refusal carries it in the result,
        // unlike the one above.
        if (!details::hasSession(account()))
        {
            log(LogLevel::Error, "account is empty or invalid");
            report(ActionResult(user, ActionResultNotDone, invalid));
            return;
        }
        const std::string interest = user->attribute("classification.interesting");
        const std::int64_t date = std::atoll(user->attribute("classification.interesting.date").c_str());
        const std::chrono::system_clock::time_point now =
            timing_.clock ? timing_.clock() : std::chrono::system_clock::now();
        // Either condition is enough: a stored outcome ends the run whatever its date, and a date
        // under 7 days old ends it even when the outcome is empty. The run then counts as done
        // without a request.
        if (!interest.empty() || classificationIsFresh(date, now))
        {
            report(ActionResult(user, ActionResultDone, boost::system::error_code()));
            return;
        }
        const std::string url = core->options().site.origin + "/" + user->userName() + "/";
        const http::HttpRequestPerformPtr performer = ICHttpRequestPerform::create(core, account());
        // The handler captures the performer, which keeps it alive until the reply arrives, and
        // the url, which onPage needs for its error line.
        performer->perform(prepareSimpleGetPageRequest(url, account()->cookies()),
                           [self, report, url, performer](const http::HttpSimpleResponse& reply)
                           { self->onPage(report, url, reply); });
    }
    catch (...)
    {
        log(LogLevel::Error, "Unexpected: " + boost::current_exception_diagnostic_information(true));
        report(ActionResult(boost::shared_ptr<User>(), ActionResultError,
                            make_error_code(error::general::unexpected)));
    }
}

void ActionClassificateUser::onPage(const Report& report, const std::string& url,
                                    const http::HttpSimpleResponse& reply)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionClassificateUser> self = shared_from_this();
    try
    {
        if (reply.error)
        {
            // A page that is not found is final at once. Other failures are retried while the
            // count is 0, 1 or 2, so the fourth failed load in a row is the one reported.
            if (isHttpNotFound(reply.error) || retryCount_ > 2)
            {
                log(LogLevel::Error, (boost::format("can't load user: %1%, %2% [%3%]") % url %
                                      formatErrorCode(reply.error) % details::loggedBody(reply.content))
                                         .str());
                report(ActionResult(userImpl(), ActionResultError, reply.error));
                return;
            }
            ++retryCount_;
            // Cancels the older timer before its handle is replaced, so that one retry at most
            // stays armed.
            if (retryTimer_)
                retryTimer_->cancel();
            // The count was raised just before, so the pauses grow: 1, 2 and 3 times retryUnit. A
            // unit of 10 seconds would give 10, 20 and 30.
            retryTimer_ = core->executor().runAsyncTimeout(timing_.retryUnit * retryCount_,
                                                           [self, report]() { self->mainStep(report); });
            return;
        }
        const std::string json = instagram::extractJsonAfterRegex(reply.content, "\"user\"\\s*:");
        instagram::UserDescription description;
        std::vector<instagram::InstagramElementDescription> posts;
        // Both id and name must be present, as the stored record is built from them. A page that
        // loads but cannot be read is not retried.
        if (!instagram::parseUserJson(json, description, posts) || description.userId.empty() ||
            description.userName.empty())
        {
            log(LogLevel::Error, "can't parse user json [" + details::loggedBody(json) + "]");
            report(ActionResult(boost::shared_ptr<User>(), ActionResultError,
                                make_error_code(error::instagram::parse_error)));
            return;
        }
        const boost::shared_ptr<ActionServices> services = core;
        const UserImpl::Ptr record = UserImpl::create(services, account(), description, true);
        const boost::shared_ptr<User> user = User::create(record);
        // The record read from the page replaces the target, so later texts and serialized forms
        // of the action use its name.
        setUserImpl(user);
        // Classified here, with the page's posts, and stored, so the results
        // and their dates persist and the 7-day rule holds next time.
        record->classificate(posts);
        // Written before the report, so a callback that looks at the database comes after the
        // write.
        record->writeToDb();
        report(ActionResult(user, ActionResultDone, boost::system::error_code()));
    }
    catch (...)
    {
        log(LogLevel::Error, "Unexpected: " + boost::current_exception_diagnostic_information(true));
        report(ActionResult(boost::shared_ptr<User>(), ActionResultError,
                            make_error_code(error::general::unexpected)));
    }
}

} // namespace instagramcommunity
} // namespace velquor
