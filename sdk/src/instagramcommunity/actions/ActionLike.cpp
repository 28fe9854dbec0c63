/*
 * Likes or unlikes one photo for an account through a staged asynchronous run. Actions are built
 * from objects or from a saved json record, and checkImpl is a separate pre-check that the run
 * does not call. The run's state lives in a shared PostRun whose stage tells process where to pick
 * up: a step sets the next stage, starts an asynchronous call and returns, and the callback enters
 * process again. The way leads from a reload of the photo through a random pause and the POST to a
 * second reload that confirms the change. Results are reported through finish, which closes the
 * run.
 */
#include <velquor/instagramcommunity/actions/ActionLike.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/AccountSession.h"
#include "actions/details/PostActionSupport.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const likeLabel = "action.like";

namespace likestage
{
// From Reloaded on, a value names what has already happened when process is entered: Paused means
// the pause is over and the POST is due. Nothing here sets Start, so a new PostRun has to arrive
// with stage 0 for the run to begin. Done lies outside the ascending order and marks a closed run.
enum : int
{
    Start = 0,
    Checks,
    Reloaded,
    Paused,
    Replied,
    Confirmed,
    Done = -1,
};
} // namespace likestage

// Supplies the word for the brief text. LikeActionNone or an unlisted value falls to the default
// and reads as "undefined".
const char* likeTextForm(LikeActionType action)
{
    switch (action)
    {
    case LikeActionLike:
        return "like";
    case LikeActionUnlike:
        return "unlike";
    default:
        return "undefined";
    }
}

} // namespace

const char* const ActionLike::VersionStr = "3";

ActionLike::ActionLike(const boost::shared_ptr<ActionServices>& core,
                       const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo,
                       LikeActionType action)
    : TargetedAction(core, account, {photo, {}, {}}, PhotoTarget), action_(action)
{
}

ActionLike::~ActionLike() = default;

// Refuses a null photo or LikeActionNone by returning a null pointer, so callers have to test the
// result. The account is not tested here; process does that through hasSession when the action
// runs. A null core only costs the log line.
boost::shared_ptr<ActionLike> ActionLike::create(const boost::shared_ptr<ActionServices>& core,
                                                 const boost::shared_ptr<Account>& account,
                                                 const boost::shared_ptr<Photo>& photo, LikeActionType action)
{
    if (!photo || action == LikeActionNone)
    {
        if (core)
            core->log()->write(LogLevel::Error, likeLabel, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionLike>();
    }
    return velquor::details::makeShared<ActionLike>(core, account, photo, action);
}

// Turns general task settings into like settings by a round trip through their serialized text, so
// no cast between the two types is needed. Null settings give a null pointer, which makes create
// fall back to the json record.
boost::shared_ptr<ActionTaskLikeSettings>
ActionLike::checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings)
{
    if (!settings)
        return boost::shared_ptr<ActionTaskLikeSettings>();
    return ActionTaskLikeSettings::create(settings->serialize());
}

boost::shared_ptr<ActionLike> ActionLike::create(const boost::shared_ptr<ActionServices>& core,
                                                 const boost::shared_ptr<Account>& account,
                                                 const std::string& json,
                                                 const boost::shared_ptr<ActionTaskSettings>& settings)
{
    const KeyValueMap record = jsonToKeyValue(json);
    const std::string photoCode = record.get("photoCode");
    int code = LikeActionNone;
    // Settings win over the record: if they say unlike and the record's actionType says like, the
    // result is an unlike. Without like settings the stored number is used, and if that is missing
    // too, code stays LikeActionNone and the creation is refused below.
    if (const boost::shared_ptr<ActionTaskLikeSettings> like = checkSettings(settings))
        code = like->actionType();
    else
    {
        const std::string stored = record.get("actionType");
        if (!stored.empty())
            code = boost::lexical_cast<int>(stored);
    }
    if (!photoCode.empty() && code != LikeActionNone)
    {
        const boost::shared_ptr<ActionServices> services = core;
        // The photo is built from its code alone; process reloads it before it uses the id for the
        // request.
        return create(core, account, Photo::create(services, account, photoCode),
                      static_cast<LikeActionType>(code));
    }
    if (core)
        core->log()->write(LogLevel::Error, likeLabel,
                           (boost::format("Can't create action: json: '%1%', settings: '%2%'") % json %
                            (settings ? settings->serialize() : std::string("null")))
                               .str());
    return boost::shared_ptr<ActionLike>();
}

// --- what it is -------------------------------------------------------------------------------

LikeActionType ActionLike::action() const
{
    return action_;
}

// The past tense fits the log line "photo already liked by me".
std::string ActionLike::actionName() const
{
    return action_ == LikeActionLike ? "liked" : "unliked";
}

// Likes and unlikes are separate types, though typeIdImpl gives both one id. checkImpl relies on
// the split to apply the blacklist to likes only.
InstagramActionType ActionLike::typeImpl() const
{
    return action_ == LikeActionLike ? InstagramActionType::Like : InstagramActionType::Unlike;
}

// One id serves both directions, so recordSuccess registers likes and unlikes under the same event
// id.
std::string ActionLike::typeIdImpl() const
{
    return likeLabel;
}

// Writes the photoCode that create reads back. A missing photo yields an empty code, which create
// turns down. The dump is compact, keeps the insertion order and replaces invalid UTF-8 instead of
// throwing.
std::string ActionLike::serializeImpl() const
{
    const boost::shared_ptr<Photo> post = photoImpl();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["photoCode"] = post ? post->code() : std::string();
    value["version"] = Version;
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ActionLike::briefImpl() const
{
    const boost::shared_ptr<Photo> post = photoImpl();
    return "post: \"" + (post ? post->code() : std::string()) + "\", action: " + likeTextForm(action_);
}

std::string ActionLike::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return "Action Like: from user: \"" + name + "\": " + briefImpl();
}

// Compares the known state with the wanted one: liked with Like, or not liked with Unlike, leaves
// nothing to do. An unknown state counts as having an effect, so the action goes on and a reload
// can settle it. The photo must not be null, since it is dereferenced untested.
bool ActionLike::hasNoEffect(const boost::shared_ptr<Photo>& post) const
{
    const boost::optional<bool> liked = post->likedByMe();
    if (!liked)
        return false;
    return (*liked && action_ == LikeActionLike) || (!*liked && action_ == LikeActionUnlike);
}

// --- the pre-check ----------------------------------------------------------------------------

boost::system::error_code ActionLike::checkImpl()
{
    // Gives invalid_argument for an unusable photo, action_skipped when there is nothing to do
    // now, and an empty code when the action may go ahead. process repeats the photo and no-effect
    // tests itself, but not the under-processing and blacklist ones.
    const boost::shared_ptr<Photo> post = photoImpl();
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    if (!post || post->code().empty())
    {
        log(LogLevel::Error, "checkImpl: photo is empty or invalid");
        return make_error_code(error::general::invalid_argument);
    }
    // Both directions are looked up whatever this action is, so a like is skipped while an unlike
    // of the same photo is in progress, and the other way round.
    if (isUnderProcessing(boost::shared_ptr<User>(), post, InstagramActionType::Like) ||
        isUnderProcessing(boost::shared_ptr<User>(), post, InstagramActionType::Unlike))
    {
        log(LogLevel::Info, "checkImpl: action skipped - already under processing");
        return skipped;
    }
    if (hasNoEffect(post))
    {
        log(LogLevel::Info, "checkImpl: action skipped - has no effect");
        return skipped;
    }
    if (typeImpl() == InstagramActionType::Like && isBlacklisted(services(), account(), nullptr, post))
    {
        log(LogLevel::Info, "checkImpl: action skipped - user is blacklisted");
        return skipped;
    }
    return boost::system::error_code();
}

// --- the run ----------------------------------------------------------------------------------

void ActionLike::perfromImpl(const Callback& callback)
{
    // A new PostRun is made for each call, so stage and results belong to the run and not to the
    // action object.
    const boost::shared_ptr<ActionLike> self = shared_from_this();
    process(boost::make_shared<details::PostRun>(details::wrapCallback(self, callback)));
}

void ActionLike::finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result)
{
    // Done is set before the report. If the callback throws or leads back into process, the run is
    // already closed and process does not report again.
    run->stage = likestage::Done;
    run->report(result);
}

void ActionLike::process(const boost::shared_ptr<details::PostRun>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core || run->stage == likestage::Done)
        return;
    const boost::shared_ptr<ActionLike> self = shared_from_this();
    const boost::shared_ptr<Photo> post = photoImpl();
    // The captured copies of self and run keep both alive until the callback has run, even if the
    // caller drops the action meanwhile.
    const auto resume = [self, run]() { self->process(run); };
    // This try covers a single entry. A later stage enters process anew and gets its own, which
    // matters because it runs from a callback and not under the caller's stack.
    try
    {
        switch (run->stage)
        {
        case likestage::Start:
            // The stage moves on before the asynchronous call, here and in the later steps. Set
            // afterwards, a quick callback could find the old stage and repeat the step.
            run->stage = likestage::Checks;
            core->executor().runAsync(resume);
            return;

        case likestage::Checks:
            if (!post || post->code().empty())
            {
                log(LogLevel::Error, "photo is empty or invalid");
                finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultNotDone,
                                         make_error_code(error::general::invalid_argument)));
                return;
            }
            if (!details::hasSession(account()))
            {
                log(LogLevel::Error, "account is empty or invalid");
                finish(run, ActionResult(post, ActionResultNotDone,
                                         make_error_code(error::general::invalid_argument)));
                return;
            }
            // A state that is already known saves both the reload and the request.
            if (hasNoEffect(post))
            {
                log(LogLevel::Info, "photo already " + actionName() + " by me");
                finish(run, ActionResult(post, ActionResultNotDone,
                                         make_error_code(error::general::action_skipped)));
                return;
            }
            run->stage = likestage::Reloaded;
            post->refreshData(details::postPageRefresh(),
                              [self, run](const RefreshResult& result)
                              {
                                  // judgeReload reads run->refresh at the next entry, so it has to
                                  // be stored before process is called.
                                  run->refresh = result;
                                  run->reply = result.response;
                                  self->process(run);
                              });
            return;

        case likestage::Reloaded:
            // A value from judgeReload ends the run with that result; an empty optional lets it go
            // on.
            if (const boost::optional<ActionResult> refused = details::judgeReload(*this, post, run->refresh))
            {
                finish(run, *refused);
                return;
            }
            // Asked again because the reload may have filled in or changed likedByMe. If the state
            // was unknown before and is liked now, a like ends here as action_skipped and no POST
            // goes out.
            if (hasNoEffect(post))
            {
                log(LogLevel::Info, "photo already " + actionName() + " by me");
                finish(run, ActionResult(post, ActionResultNotDone,
                                         make_error_code(error::general::action_skipped)));
                return;
            }
            run->stage = likestage::Paused;
            // The wait is drawn at random from actionPause and actionPauseSpread, and resume then
            // enters the Paused stage.
            run->pause = core->executor().runAsyncTimeout(
                generateRandomInActionDuration(core->options().actionPause,
                                               core->options().actionPauseSpread),
                resume);
            return;

        case likestage::Paused:
            run->stage = likestage::Replied;
            // For a photo with id 123, an unlike posts to /web/likes/123/unlike/. The id is first
            // used here, after the reload was accepted, because the earlier checks asked only for
            // the code.
            details::sendActionPost(core, account(), run,
                                    "/web/likes/" + post->id() + "/" +
                                        (action_ == LikeActionLike ? "like" : "unlike") + "/",
                                    post->url(), std::string(), resume);
            return;

        case likestage::Replied:
            details::readStatus(*this, *run);
            if (const boost::optional<ActionResult> failed = details::judgeReply(*this, post, *run, true))
            {
                finish(run, *failed);
                return;
            }
            // Debug mode stops short of the confirming reload, which would still show the old
            // state and turn a pretended like into like_not_applied.
            if (core->debugMode())
            {
                // Nothing was sent: the count follows the pretended change.
                if (action_ == LikeActionLike)
                    post->getImpl()->incLikesCount();
                else
                    post->getImpl()->decLikesCount();
                recordSuccess(run, post);
                return;
            }
            run->stage = likestage::Confirmed;
            post->refreshData(details::postPageRefresh(),
                              [self, run](const RefreshResult& result)
                              {
                                  // Only the refresh result is replaced this time; run->reply is
                                  // left as it is.
                                  run->refresh = result;
                                  self->process(run);
                              });
            return;

        case likestage::Confirmed:
        {
            // A reload that fails says nothing against the request.
            const boost::optional<bool> liked = post->likedByMe();
            // The reload can overturn the success only if it worked and the state is known. A like
            // that still reads false ends as like_not_applied, an unlike that still reads true as
            // unlike_not_applied. An unknown state counts as success.
            if (!run->refresh.response.error && liked)
            {
                if (action_ == LikeActionLike && !*liked)
                {
                    log(LogLevel::Error, "liking without error, but post still not liked by me");
                    finish(run, ActionResult(post, ActionResultError,
                                             make_error_code(error::instagram::like_not_applied)));
                    return;
                }
                if (action_ == LikeActionUnlike && *liked)
                {
                    log(LogLevel::Error, "unliking without error, but post still liked by me");
                    finish(run, ActionResult(post, ActionResultError,
                                             make_error_code(error::instagram::unlike_not_applied)));
                    return;
                }
            }
            recordSuccess(run, post);
            return;
        }

        default:
            return;
        }
    }
    catch (...)
    {
        // After Done the result has already been handed to report, so an exception from there must
        // not produce a second one.
        if (run->stage == likestage::Done)
            return;
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultError,
                                 make_error_code(error::general::unexpected)));
    }
}

// Closes both the debug path and the confirmed path, so bookkeeping that belongs to every success
// goes here. It ends the run through finish, and callers have to return right after it.
void ActionLike::recordSuccess(const boost::shared_ptr<details::PostRun>& run,
                               const boost::shared_ptr<Photo>& post)
{
    const boost::shared_ptr<ActionServices> core = services();
    details::registerActionEvent(core, account(), typeId());
    // Taken from the action and not from the reload, so the photo gets its new state even when the
    // confirming reload failed: true after a like, false after an unlike.
    post->getImpl()->setLikedByMe(action_ == LikeActionLike);
    core->addToAffectedList(account(), post);
    // With no known owner, only the photo goes on the affected list.
    if (const boost::shared_ptr<User> owner = post->user())
    {
        // Set for unlikes too: the owner has been acted on.
        if (owner->getImpl())
            owner->getImpl()->setLikedByMe(true);
        core->addToAffectedList(account(), owner);
    }
    log(LogLevel::Info, "Success, photo liked");
    ActionResult result(post, ActionResultDone, boost::system::error_code());
    result.description = run->status;
    finish(run, result);
}

} // namespace instagramcommunity
} // namespace velquor
