// The run of a relationship action: fresh data about the target, a pause,
// the friendship request, and the bookkeeping of its outcome.

#include <velquor/instagramcommunity/actions/ActionFollow.h>

#include <cctype>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/FollowPredicates.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Refresh.h>
#include <velquor/instagramcommunity/records/User.h>

#include "actions/details/AccountSession.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The case at which process goes on when it is next called. A step sets it before it starts its
// asynchronous work, because the continuation reads it.
enum Stage : int
{
    StageStart = 0,
    StageChecks,
    StageOwnUserLoaded,
    StageTargetLoaded,
    StagePaused,
    StageReplied,
    // Lies outside the forward sequence. In this stage process returns at once, and its exception
    // handler does not report a second time.
    StageDone = -1,
};

// Indexed by the action code and placed in the request path, so the order has to match the rows of
// relationshipCode. create admits codes 0 to 4 only, which keeps the index in range.
const char* const friendshipVerbs[] = {"follow", "unfollow", "block", "unblock", "follow"};
// Same order as the verbs, used in the success message.
const char* const successWords[] = {"followed", "unfollowed", "blocked", "unblocked", "followed"};

// Both follow codes share the limit test, the already-followed tests and the bookkeeping. They
// part in listed, which holds back RelationshipActionFollow alone.
bool isFollowCode(RelationshipActionType action)
{
    return action == RelationshipActionFollow || action == RelationshipActionFollowUnlisted;
}

// An unset value means not known, and gives false here just as a known false does.
bool isSetAndTrue(const boost::optional<bool>& value)
{
    return value && *value;
}

// Not the opposite of isSetAndTrue: for an unset value both give false, so an unknown state never
// counts as a known one.
bool isSetAndFalse(const boost::optional<bool>& value)
{
    return value && !*value;
}

// Only digits may stand in the request path.
bool isNumericId(const std::string& id)
{
    // The loop below would let an empty id through, and the path would then hold "//" where the id
    // belongs.
    if (id.empty())
        return false;
    // isdigit is undefined for negative values, which a plain char can have; hence the cast.
    for (const char c : id)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Gives null when the account's context is gone, so callers test the result. The services
// themselves must not be null.
boost::shared_ptr<UsersListInternal> unfollowListOf(const boost::shared_ptr<ActionServices>& core,
                                                    const boost::shared_ptr<Account>& account)
{
    const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
    return context ? context->unfollowList() : boost::shared_ptr<UsersListInternal>();
}

} // namespace

// What one run carries from one asynchronous step to the next. The continuations share it by
// shared_ptr, so it lives until the last of them is gone, and the action needs no fields for it.
struct ActionFollow::Run
{
    explicit Run(const Report& report) : report(report) {}

    const Report report;
    int stage = StageStart;
    // Taken once in perfromMain, after a post has been resolved to its owner; the later stages
    // work on this user.
    boost::shared_ptr<User> target;
    http::HttpSimpleRequest request;
    http::HttpSimpleResponse reply;
    // Result of loading the target. Its error decides whether the run goes on, and its cookies go
    // into the friendship request.
    RefreshResult refresh;
    instagram::StatusDescription status;
    // Tells finish that status comes from a reply; before that it is an empty default and stays
    // out of the result.
    bool replyJudged = false;
    // Stays empty except for a follow that ended as a request: the action is then reported as
    // done, together with this code.
    boost::system::error_code resultCode;
    AsyncTimerPtr pause;
};

// Starts the run. A target known only by its post is first resolved to the post's owner, since the
// stages in process work on a user.
void ActionFollow::perfromImpl(const Callback& callback)
{
    // Captured by the continuations, so the action outlives its caller's pointer while work is
    // pending.
    const boost::shared_ptr<ActionFollow> self = shared_from_this();
    // Wraps the caller's callback: an empty one is allowed, and an exception it throws is logged
    // here instead of unwinding into the stage that reported.
    const Report report = [self, callback](const ActionResult& result)
    {
        if (!callback)
            return;
        try
        {
            callback(self, result);
        }
        catch (...)
        {
            self->log(LogLevel::Error, "Unexpected exception in callback: " +
                                           boost::current_exception_diagnostic_information(true));
        }
    };
    const boost::shared_ptr<User> target = userImpl();
    const boost::shared_ptr<Photo> post = photoImpl();
    // Goes straight on when the user's name is known, and also when there is no usable post to
    // load an owner from. In that second case StageChecks ends the run with invalid_argument.
    if ((target && !target->userName().empty()) || !post || post->code().empty())
    {
        perfromMain(report);
        return;
    }
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    RefreshHelper::Settings settings;
    settings.update = false;
    settings.updateOwner = true;
    settings.retry = false;
    settings.retryOnTooManyRequests = true;
    settings.downloadUserThumbnail = true;
    RefreshHelper::create(core, account(), settings, post,
                          [self, post, report](const boost::system::error_code&)
                          {
                              // The load error is not looked at. A post that still has no owner
                              // sets a null user, which StageChecks then turns into
                              // invalid_argument.
                              self->setUserImpl(post->getImpl() ? post->getImpl()->user()
                                                                : boost::shared_ptr<User>());
                              self->perfromMain(report);
                          });
}

// Has to come after setUserImpl, because the target is copied into the run here and not read from
// the action again.
void ActionFollow::perfromMain(const Report& report)
{
    const boost::shared_ptr<Run> run = boost::make_shared<Run>(report);
    run->target = userImpl();
    process(run);
}

// Ends a run that did not succeed; recordSuccess reports for itself. The stage is set before the
// report, so an exception on the way out can't lead to a second one. With withUser false the
// result carries a null user.
void ActionFollow::finish(const boost::shared_ptr<Run>& run, LogLevel level, const std::string& text,
                          ActionResultStatus status, bool withUser, const boost::system::error_code& error)
{
    log(level, text);
    run->stage = StageDone;
    ActionResult result(withUser ? run->target : boost::shared_ptr<User>(), status, error);
    if (run->replyJudged)
        result.description = run->status;
    run->report(result);
}

// True means that the run has already been finished and reported, so the caller has to return at
// once. Codes other than RelationshipActionFollow give false without looking at the lists.
bool ActionFollow::listed(const boost::shared_ptr<Run>& run)
{
    if (action_ != RelationshipActionFollow)
        return false;
    const boost::shared_ptr<ActionServices> core = services();
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    // No post is passed: by now the target is a known user.
    if (core->unfollowListEnabled() && isUnfollowlisted(core, account(), run->target, nullptr))
    {
        finish(run, LogLevel::Info, "user skipped because it is in the unfollow list", ActionResultNotDone,
               true, skipped);
        return true;
    }
    if (isBlacklisted(core, account(), run->target, nullptr))
    {
        finish(run, LogLevel::Info, "action skipped - user is blacklisted", ActionResultNotDone, true,
               skipped);
        return true;
    }
    return false;
}

// The state machine of the run. Each call does the work of one stage, or falls through to the
// next, and either starts an asynchronous step whose continuation calls process again or finishes
// the run.
void ActionFollow::process(const boost::shared_ptr<Run>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core || run->stage == StageDone)
        return;
    const boost::shared_ptr<ActionFollow> self = shared_from_this();
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    try
    {
        switch (run->stage)
        {
        case StageStart:
            // The stage moves on before the task is handed over, because the task may start before
            // runAsync returns.
            run->stage = StageChecks;
            core->executor().runAsync([self, run]() { self->process(run); });
            return;

        case StageChecks:
        {
            // A post whose owner could not be loaded arrives here with a null target.
            if (!run->target || run->target->userName().empty())
            {
                finish(run, LogLevel::Error, "user is empty or invalid", ActionResultNotDone, false,
                       make_error_code(error::general::invalid_argument));
                return;
            }
            // The pre-check lets a logged-out account pass; this is where a session is required. A
            // null account fails here too, before the code below dereferences it.
            if (!details::hasSession(account()))
            {
                finish(run, LogLevel::Error, "account is empty or invalid", ActionResultNotDone, true,
                       make_error_code(error::general::invalid_argument));
                return;
            }
            // Asked before the loads, so that a listed user causes no request.
            if (listed(run))
                return;
            // Set ahead of both ways out: the continuation needs it, and the fall-through reaches
            // the same case directly.
            run->stage = StageOwnUserLoaded;
            const boost::shared_ptr<User> own = account()->user();
            // Only following is bound by the follows limit, so other codes go without reloading
            // the own user. The outcome of the reload is not checked; the limit test uses whatever
            // count is then known.
            if (isFollowCode(action_) && own)
            {
                RefreshHelper::Settings settings;
                settings.update = true;
                settings.updateOwner = false;
                settings.retry = false;
                settings.retryOnTooManyRequests = true;
                settings.downloadUserThumbnail = false;
                RefreshHelper::create(core, account(), settings, own,
                                      [self, run](const boost::system::error_code&) { self->process(run); });
                return;
            }
        }
            // Nothing to reload: on to the limit test at once.
            [[fallthrough]];
        case StageOwnUserLoaded:
        {
            if (isFollowCode(action_))
                if (const boost::shared_ptr<User> own = account()->user())
                {
                    const boost::optional<int> follows = own->followsCount();
                    // An unknown count passes. At exactly MaxFollowsCount the follow is refused,
                    // since it would go one beyond; one below that still passes.
                    if (follows && *follows >= MaxFollowsCount)
                    {
                        finish(run, LogLevel::Error,
                               (boost::format(
                                    "following failed because max follows count reached (current: %1%)") %
                                *follows)
                                   .str(),
                               ActionResultNotDone, true,
                               make_error_code(error::instagram::max_follows_count_reached));
                        return;
                    }
                }
            run->stage = StageTargetLoaded;
            run->target->refreshData(RefreshSettings(),
                                     [self, run](const RefreshResult& result)
                                     {
                                         // Stored before process is called, because
                                         // StageTargetLoaded reads the error from it and
                                         // StagePaused the cookies.
                                         run->refresh = result;
                                         self->process(run);
                                     });
            return;
        }

        case StageTargetLoaded:
        {
            const boost::system::error_code& loadError = run->refresh.response.error;
            // Has to precede the general error test: a user who no longer exists counts as
            // skipped, while other load failures are reported as errors.
            if (loadError && isHttpNotFound(loadError))
            {
                finish(run, LogLevel::Error, "user not found (404)", ActionResultNotDone, true, skipped);
                return;
            }
            if (loadError)
            {
                // The page may hold tokens: it goes to the log cut and masked.
                finish(run, LogLevel::Error,
                       (boost::format("can't load user, code: %1%, response: %2%") % loadError %
                        redactTokens(quoteForLog(run->refresh.response.content)))
                           .str(),
                       ActionResultError, true, loadError);
                return;
            }
            // The load can succeed and still yield no usable id. The id becomes part of the
            // request path, so the run stops here without one.
            if (!isNumericId(run->target->userId()))
            {
                finish(run, LogLevel::Error, "can't parse user info", ActionResultError, true,
                       make_error_code(error::instagram::parse_error));
                return;
            }
            // A target known by name alone passed the pre-check without an
            // id; now that it has one it may turn out to be the account's
            // own user.
            if (isSelfUser(account()->user(), run->target))
            {
                finish(run, LogLevel::Info, "action skipped - user is self user", ActionResultNotDone, true,
                       skipped);
                return;
            }
            const boost::shared_ptr<User::Impl> record = run->target->getImpl();
            if (isFollowCode(action_))
            {
                // Nothing to send, but the local data is brought in line: no request is pending
                // any more, and the user leaves the unfollow list.
                if (isSetAndTrue(run->target->followedByMe()))
                {
                    record->setFollowedByMe(true);
                    record->setRequestedByMe(false);
                    if (const boost::shared_ptr<UsersListInternal> list = unfollowListOf(core, account()))
                        list->remove(run->target);
                    finish(run, LogLevel::Info, "user follow skip: already followed by me",
                           ActionResultNotDone, true, skipped);
                    return;
                }
                // A request that still waits for its answer is not sent again; the user leaves the
                // unfollow list here as well.
                if (isSetAndTrue(run->target->requestedByMe()))
                {
                    record->setRequestedByMe(true);
                    if (const boost::shared_ptr<UsersListInternal> list = unfollowListOf(core, account()))
                        list->remove(run->target);
                    finish(run, LogLevel::Info, "user follow skip: already requested by me",
                           ActionResultNotDone, true, skipped);
                    return;
                }
            }
            // Both states must be known to be false. If either is unset, the request is sent after
            // all. The user joins the unfollow list as after a real unfollow.
            if (action_ == RelationshipActionUnfollow && isSetAndFalse(run->target->followedByMe()) &&
                isSetAndFalse(run->target->requestedByMe()))
            {
                if (const boost::shared_ptr<UsersListInternal> list = unfollowListOf(core, account()))
                    list->add(run->target);
                finish(run, LogLevel::Info, "user unfollow skip: not followed and not requested by me",
                       ActionResultNotDone, true, skipped);
                return;
            }
            // Asked a second time because the loads have taken time and the target's data is now
            // fresh.
            if (listed(run))
                return;
            // The length of the wait is drawn for each run from the two pause options. The request
            // goes out only when the timer calls process again.
            run->stage = StagePaused;
            run->pause = core->executor().runAsyncTimeout(
                generateRandomInActionDuration(core->options().actionPause,
                                               core->options().actionPauseSpread),
                [self, run]() { self->process(run); });
            return;
        }

        case StagePaused:
        {
            http::HttpRequestPerformPtr performer = ICHttpRequestPerform::create(core, account());
            // Works on a copy, so the cookies set by the target's page go into this request
            // without changing the account's own here.
            http::HttpCookies cookies = account()->cookies();
            http::MergeCookies(cookies, run->refresh.response.cookies);
            // Code 1 and id 123 give the path "/web/friendships/123/unfollow/" after the site's
            // origin.
            const std::string url = core->options().site.origin + "/web/friendships/" +
                                    run->target->userId() + "/" + friendshipVerbs[action_] + "/";
            // Kept in the run and not in a local variable, so that it still exists while the reply
            // is awaited.
            run->request = prepareAjaxPostRequest(url, cookies, run->target->url(), std::string());
            http::HttpRequestPerformPtr sender = performer;
            if (core->debugMode())
                sender = ICHttpRequestPerformActionDebug::create(core, performer);
            run->stage = StageReplied;
            // The debug performer refers to the plain one: both stay with the
            // continuation until the reply.
            sender->perform(run->request,
                            [self, run, performer, sender](const http::HttpSimpleResponse& reply)
                            {
                                // Copied into the run first, since judgeReply reads it from there.
                                run->reply = reply;
                                self->process(run);
                            });
            return;
        }

        case StageReplied:
            // Each outcome of judgeReply finishes the run; an exception from it ends in the
            // handler below.
            judgeReply(run);
            return;

        default:
            return;
        }
    }
    catch (...)
    {
        // The outcome has already been reported, so a late exception must not produce another one.
        if (run->stage == StageDone)
            return;
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        // Marked as done before reporting, in the same order as in finish.
        run->stage = StageDone;
        run->report(ActionResult(boost::shared_ptr<User>(), ActionResultError,
                                 make_error_code(error::general::unexpected)));
    }
}

// Turns the reply into the outcome of the run. A request error is looked at first, then the status
// in the reply, and what passes both goes to recordSuccess. The status is parsed even for a failed
// request, because its message can name the reason.
void ActionFollow::judgeReply(const boost::shared_ptr<Run>& run)
{
    // A reply that is not JSON (an HTML error page) leaves the status empty
    // and is judged by its error alone.
    try
    {
        instagram::parseStatusJson(run->reply.content, run->status);
    }
    catch (...)
    {
        // Drops whatever the parser had filled in before it threw.
        run->status = instagram::StatusDescription();
    }
    // Set before the calls to finish below, so that their results carry the status description.
    run->replyJudged = true;
    const boost::system::error_code& replyError = run->reply.error;
    if (replyError)
    {
        const std::string text = (boost::format("Failed, code: %1%, response: %2%") % replyError %
                                  redactTokens(quoteForLog(run->reply.content)))
                                     .str();
        // A follow refused with this message, in upper or lower case, gets the same error code as
        // the limit test in process, so callers see one code for both. For other actions the
        // message changes nothing.
        const bool limit = isFollowCode(action_) &&
                           boost::algorithm::icontains(run->status.message, "max limit of accounts");
        finish(run, LogLevel::Error, text, ActionResultError, true,
               limit ? make_error_code(error::instagram::max_follows_count_reached) : replyError);
        return;
    }
    // A missing ok counts as failure, just as false does; this also catches a reply without error
    // that was not JSON.
    if (!run->status.ok || !*run->status.ok)
    {
        finish(run, LogLevel::Error, "Failed, response: " + redactTokens(quoteForLog(run->reply.content)),
               ActionResultError, true, make_error_code(error::general::unexpected));
        return;
    }
    recordSuccess(run);
}

// Brings the local records in line after an accepted request: event log, user flags, counters,
// unfollow list and database. The own user and the context may be missing, and the steps that need
// them are then left out.
void ActionFollow::recordSuccess(const boost::shared_ptr<Run>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    const boost::shared_ptr<User>& target = run->target;
    const boost::shared_ptr<User::Impl> record = target->getImpl();
    const boost::shared_ptr<User> own = account()->user();
    const boost::shared_ptr<User::Impl> ownRecord = own ? own->getImpl() : boost::shared_ptr<User::Impl>();
    const boost::shared_ptr<AccountContext> context = core->accountContext(account()).lock();
    const boost::shared_ptr<UsersListInternal> unfollowList =
        context ? context->unfollowList() : boost::shared_ptr<UsersListInternal>();

    // An account without a live context has no event log; the request has
    // been accepted all the same, so the success still counts.
    if (context && context->timingEvents())
    {
        LabeledTimingEvents& events = core->events(account());
        // Registered twice: under the label shared by all relationship actions, and under the
        // label of this code together with its target.
        events.registerEvent("action.relationship");
        events.registerEvent(typeIdEx(), target, photoImpl());
    }
    log(LogLevel::Info, std::string("Success, user ") + successWords[action_]);
    // Set before the database step, which stores this time with a newly followed user.
    record->setFollowingTime(unixTimestamp(std::chrono::system_clock::now()));

    // Unblock matches none of the branches: it changes no flags, counters or lists here.
    if (isFollowCode(action_))
    {
        // For a private user, or when the reply says "requested", the follow is only a request:
        // the follows count and the followed flag stay as they are. The result is still done, with
        // a code that tells the difference.
        if (isSetAndTrue(target->isPrivate()) || boost::algorithm::iequals(run->status.result, "requested"))
        {
            run->resultCode = make_error_code(error::instagram::follow_requested_for_private_user);
            record->setRequestedByMe(true);
        }
        else
        {
            // Keeps the count current between reloads, as the limit test in process reads it.
            if (ownRecord)
                ownRecord->incFollowsCount();
            record->setFollowedByMe(true);
        }
        // Set for a mere request as well as for a real follow.
        record->setFollowedThroughTandrel(true);
        if (unfollowList)
            unfollowList->remove(target);
    }
    else if (action_ == RelationshipActionUnfollow)
    {
        if (ownRecord)
            ownRecord->decFollowsCount();
        record->setFollowedByMe(false);
        record->setRequestedByMe(false);
        record->setFollowedThroughTandrel(false);
        // While the unfollow list is enabled, this makes a later RelationshipActionFollow skip the
        // user.
        if (unfollowList)
            unfollowList->add(target);
    }
    else if (action_ == RelationshipActionBlock)
    {
        // A block ends the relation in both directions. Each counter drops only if that direction
        // was known to exist, so the flags are read before they are cleared.
        if (isSetAndTrue(target->followsMe()))
        {
            if (ownRecord)
                ownRecord->decFollowersCount();
            record->setFollowsMe(false);
        }
        if (isSetAndTrue(target->followedByMe()))
        {
            if (ownRecord)
                ownRecord->decFollowsCount();
            record->setFollowedByMe(false);
            record->setFollowedThroughTandrel(false);
            // Only a user who was followed until now joins the unfollow list through a block.
            if (unfollowList)
                unfollowList->add(target);
        }
        record->setRequestedByMe(false);
    }

    core->addToAffectedList(account(), target);

    // The rows are removed by account identifier; without one the database is left alone.
    if (const boost::optional<boost::uuids::uuid> accountId = account()->identifier())
    {
        // Has its own handler because the request has already been accepted: a database failure is
        // logged, and the run still reports success.
        try
        {
            // A follow that is still a request is not stored as followed and matches none of the
            // branches. -1 stands for an unset following time.
            if (isFollowCode(action_) && !isSetAndTrue(target->requestedByMe()))
                core->addToRelationshipUsers(account(), target, DatabaseRelationshipType::FollowedUsers,
                                             target->followingTime().value_or(-1));
            else if (action_ == RelationshipActionUnfollow)
                core->database().removeRelationship(*accountId, target->userName(),
                                                    DatabaseRelationshipType::FollowedUsers);
            else if (action_ == RelationshipActionBlock)
            {
                // Removes both directions, as a block ends following and being followed.
                core->database().removeRelationship(*accountId, target->userName(),
                                                    DatabaseRelationshipType::FollowedUsers);
                core->database().removeRelationship(*accountId, target->userName(),
                                                    DatabaseRelationshipType::FollowerUsers);
            }
        }
        catch (...)
        {
            log(LogLevel::Error,
                "can't update following database: " + boost::current_exception_diagnostic_information(true));
        }
    }

    // Reported here and not through finish, because the success is already logged and the result
    // combines the done status with resultCode.
    run->stage = StageDone;
    ActionResult result(target, ActionResultDone, run->resultCode);
    result.description = run->status;
    run->report(result);
}

} // namespace instagramcommunity
} // namespace velquor
