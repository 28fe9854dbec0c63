/*
 * Deletes one comment from a photo for an account, as an asynchronous run in stages. process is
 * entered once per stage and reads its place from the shared PostRun: it checks the inputs,
 * reloads the photo page, sends the delete request and judges the reply. A step stores the next
 * stage before it starts its asynchronous call, and the callback enters process again. There is no
 * confirming reload, so an accepted reply counts as success and the local comment count is
 * adjusted by hand. Results are reported through finish, which closes the run.
 */
#include <velquor/instagramcommunity/actions/ActionRemoveComment.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/AccountSession.h"
#include "actions/details/PostActionSupport.h"
#include "records/details/PhotoImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Used for the log lines of the create functions, where no action object exists yet. It differs
// from the id that typeIdImpl returns.
const char* const removeCommentLabel = "ActionRemoveComment";

namespace removestage
{
// Replied means the delete request has been answered and its reply is ready to be judged. The code
// here never assigns Start, so a new PostRun has to come with stage 0.
enum : int
{
    Start = 0,
    Checks,
    Reloaded,
    Replied,
    Done = -1,
};
} // namespace removestage

// The comment id goes into the request path: digits only.
bool validComment(const boost::shared_ptr<Comment>& comment)
{
    // A null comment fails as well, so callers need no test of their own before they read the id.
    return comment && details::isNumericId(comment->id());
}

} // namespace

ActionRemoveComment::ActionRemoveComment(const boost::shared_ptr<ActionServices>& core,
                                         const boost::shared_ptr<Account>& account,
                                         const boost::shared_ptr<Photo>& photo,
                                         const boost::shared_ptr<Comment>& comment)
    : TargetedAction(core, account, {photo, {}, comment}, PhotoTarget | CommentTarget, PhotoTarget)
{
}

ActionRemoveComment::~ActionRemoveComment() = default;

// Only null pointers are refused here, with a null result that callers have to test. Whether the
// photo code and the comment id are usable is decided later, in checkImpl and again in the Checks
// stage.
boost::shared_ptr<ActionRemoveComment>
ActionRemoveComment::create(const boost::shared_ptr<ActionServices>& core,
                            const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo,
                            const boost::shared_ptr<Comment>& comment)
{
    if (!photo || !comment)
    {
        if (core)
            core->log()->write(LogLevel::Error, removeCommentLabel, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionRemoveComment>();
    }
    return velquor::details::makeShared<ActionRemoveComment>(core, account, photo, comment);
}

// Rebuilds an action from the record that serializeImpl writes. The settings parameter is unnamed
// because the record alone defines the action.
boost::shared_ptr<ActionRemoveComment>
ActionRemoveComment::create(const boost::shared_ptr<ActionServices>& core,
                            const boost::shared_ptr<Account>& account, const std::string& json,
                            const boost::shared_ptr<ActionTaskSettings>&)
{
    const KeyValueMap record = jsonToKeyValue(json);
    const std::string photoCode = record.get("photoCode");
    const std::string commentId = record.get("commentId");
    // Both keys are required: a record with a photoCode but no commentId gives a null pointer and
    // a log line.
    if (!photoCode.empty() && !commentId.empty())
    {
        const boost::shared_ptr<ActionServices> services = core;
        return create(core, account, Photo::create(services, account, photoCode),
                      CommentImpl::create(services, account, commentId));
    }
    if (core)
        core->log()->write(LogLevel::Error, removeCommentLabel, "Can't create action: json: '" + json + "'");
    return boost::shared_ptr<ActionRemoveComment>();
}

// --- what it is -------------------------------------------------------------------------------

InstagramActionType ActionRemoveComment::typeImpl() const
{
    // The type is specific to removal, while typeIdImpl shares its id with other comment actions.
    return InstagramActionType::RemoveComment;
}

std::string ActionRemoveComment::typeIdImpl() const
{
    // Counted with the comments by the rate limits and the events.
    return "action.comment";
}

// A missing photo or comment is written as an empty string, which create refuses when it reads the
// record back. Invalid UTF-8 is replaced in the dump, so it does not throw.
std::string ActionRemoveComment::serializeImpl() const
{
    const boost::shared_ptr<Photo> photo = post();
    const boost::shared_ptr<Comment> comment = commentImpl();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["photoCode"] = photo ? photo->code() : std::string();
    value["commentId"] = comment ? comment->id() : std::string();
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ActionRemoveComment::briefImpl() const
{
    const boost::shared_ptr<Photo> photo = post();
    const boost::shared_ptr<Comment> comment = commentImpl();
    return "post: \"" + (photo ? photo->code() : std::string()) +
           "\", comment id: " + (comment ? comment->id() : std::string());
}

std::string ActionRemoveComment::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return "Action Remove Comment: from user: \"" + name + "\": " + briefImpl();
}

boost::shared_ptr<Photo> ActionRemoveComment::post() const
{
    return targetPhoto();
}

// --- the pre-check ----------------------------------------------------------------------------

boost::system::error_code ActionRemoveComment::checkImpl()
{
    // Tests only the inputs and returns an empty code when they are usable. The account is left to
    // process, which asks hasSession.
    const boost::shared_ptr<Photo> photo = post();
    if (!photo || photo->code().empty())
    {
        log(LogLevel::Error, "photo is empty or invalid");
        return make_error_code(error::general::invalid_argument);
    }
    if (!validComment(commentImpl()))
    {
        log(LogLevel::Error, "comment is empty or invalid");
        return make_error_code(error::general::invalid_argument);
    }
    return boost::system::error_code();
}

// --- the run ----------------------------------------------------------------------------------

void ActionRemoveComment::perfromImpl(const Callback& callback)
{
    // Every call gets its own PostRun, so the progress of a run is not kept in the action.
    const boost::shared_ptr<ActionRemoveComment> self = shared_from_this();
    process(boost::make_shared<details::PostRun>(details::wrapCallback(self, callback)));
}

void ActionRemoveComment::finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result)
{
    // Closing the run before reporting keeps a callback that throws or re-enters process from
    // causing a second report.
    run->stage = removestage::Done;
    run->report(result);
}

void ActionRemoveComment::process(const boost::shared_ptr<details::PostRun>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    // A resume that arrives after the run was closed ends here without effect.
    if (!core || !run || run->stage == removestage::Done)
        return;
    const boost::shared_ptr<ActionRemoveComment> self = shared_from_this();
    const boost::shared_ptr<Photo> photo = post();
    const boost::shared_ptr<Comment> comment = commentImpl();
    // Holds shared pointers to the action and the run, so neither can go away while a request is
    // pending.
    const auto resume = [self, run]() { self->process(run); };
    const boost::system::error_code invalid = make_error_code(error::general::invalid_argument);
    try
    {
        switch (run->stage)
        {
        case removestage::Start:
            // Moved on before runAsync, so that the resumed call finds Checks and not Start again.
            run->stage = removestage::Checks;
            core->executor().runAsync(resume);
            return;

        case removestage::Checks:
            // These tests are repeated because the run does not call checkImpl. The photo comes
            // first, since the later failures pass it on in their result.
            if (!photo || photo->code().empty())
            {
                log(LogLevel::Error, "photo is empty or invalid");
                finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultNotDone, invalid));
                return;
            }
            if (!details::hasSession(account()))
            {
                log(LogLevel::Error, "account is empty or invalid");
                finish(run, ActionResult(photo, ActionResultNotDone, invalid));
                return;
            }
            // Must come before the request is built, because the Replied step's path contains
            // comment->id() and the Reloaded stage uses it without another test.
            if (!validComment(comment))
            {
                log(LogLevel::Error, "comment is empty or invalid");
                finish(run, ActionResult(photo, ActionResultNotDone, invalid));
                return;
            }
            run->stage = removestage::Reloaded;
            photo->refreshData(details::postPageRefresh(),
                               [self, run](const RefreshResult& result)
                               {
                                   // Stored before process is entered, because the Reloaded stage
                                   // hands run->refresh to judgeReload.
                                   run->refresh = result;
                                   run->reply = result.response;
                                   self->process(run);
                               });
            return;

        case removestage::Reloaded:
            // An empty optional means the reloaded page is acceptable; otherwise the run ends with
            // the result given and no delete request is sent.
            if (const boost::optional<ActionResult> refused =
                    details::judgeReload(*this, photo, run->refresh))
            {
                finish(run, *refused);
                return;
            }
            run->stage = removestage::Replied;
            // With photo id 123 and comment id 456 the path is /web/comments/123/delete/456/. The
            // photo id is first needed here, after the reload, while the checks covered only its
            // code.
            details::sendActionPost(core, account(), run,
                                    "/web/comments/" + photo->id() + "/delete/" + comment->id() + "/",
                                    photo->url(), std::string(), resume);
            return;

        case removestage::Replied:
        {
            // Bodies go to the log cut and with tokens masked.
            details::readStatus(*this, *run);
            // The bookkeeping below must stay behind this test, or a refused delete would be
            // registered as an event and lower the count.
            if (const boost::optional<ActionResult> failed = details::judgeReply(*this, photo, *run, false))
            {
                finish(run, *failed);
                return;
            }
            details::registerActionEvent(core, account(), typeId());
            // No reload follows the reply, so the count has to be lowered here to match the
            // deletion: 5 comments become 4.
            photo->getImpl()->decCommentsCount();
            core->addToAffectedList(account(), photo);
            // The owner may be unknown; the photo is then the only one put on the affected list.
            if (const boost::shared_ptr<User> owner = photo->user())
                core->addToAffectedList(account(), owner);
            log(LogLevel::Info, "Success, post uncommented");
            ActionResult result(photo, ActionResultDone, boost::system::error_code());
            result.description = run->status;
            finish(run, result);
            return;
        }

        default:
            return;
        }
    }
    catch (...)
    {
        // If finish had already closed the run, the result is out and the exception is dropped
        // without a log line or a second report.
        if (run->stage == removestage::Done)
            return;
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultError,
                                 make_error_code(error::general::unexpected)));
    }
}

} // namespace instagramcommunity
} // namespace velquor
