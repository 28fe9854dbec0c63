/*
 * Posts one comment, drawn by weight from the configured texts, under a photo. The create
 * overloads build the action from a photo with settings or from a stored record in one of three
 * versions; checkImpl is the cheap check on data already held. A run is a chain of stages kept in
 * a PostRun object: process does the step of the current stage, sets the next one, starts an
 * asynchronous wait and is called again when it ends. The order is checks, reload of the post,
 * pause, request, and judgeReply. Early exits and the outcome go through finish, which closes the
 * run.
 */
#include <velquor/instagramcommunity/actions/ActionComment.h>

#include <ctime>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/ProbGenerator.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/json/JsmnSaxParser.h>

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

// Also returned by typeIdImpl, so a change here alters the type id of the action and not just the
// label of its log lines.
const char* const commentLabel = "action.comment";

namespace commentstage
{
// The stage names what has happened when process is entered next: Reloaded is set as the refresh
// starts, Paused as the timer is armed, Replied as the request goes out. Done is negative, outside
// the running order.
enum : int
{
    Start = 0,
    Checks,
    Reloaded,
    Paused,
    Replied,
    Done = -1,
};
} // namespace commentstage

} // namespace

// Compared as text when a record is read. serializeImpl writes Version, which has to stand for the
// same number, or records written now would be read by the rules of another version or refused.
const char* const ActionComment::VersionStr = "3";

ActionComment::ActionComment(const boost::shared_ptr<ActionServices>& core,
                             const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo,
                             const boost::shared_ptr<ActionTaskCommentSettings>& settings)
    : TargetedAction(core, account, {photo, {}, {}}, PhotoTarget), settings_(settings)
{
}

ActionComment::~ActionComment() = default;

boost::shared_ptr<ActionTaskCommentSettings>
ActionComment::checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings)
{
    // Goes through serialized text to turn general task settings into comment settings. The action
    // thereby works on an object of its own, not on the one the caller passed in.
    if (!settings)
        return boost::shared_ptr<ActionTaskCommentSettings>();
    return ActionTaskCommentSettings::create(settings->serialize());
}

boost::shared_ptr<ActionComment> ActionComment::create(const boost::shared_ptr<ActionServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<Photo>& photo,
                                                       const boost::shared_ptr<ActionTaskSettings>& settings)
{
    const boost::shared_ptr<ActionTaskCommentSettings> comments = checkSettings(settings);
    // Guarantees settings_ for actions made here; checkImpl uses it without a test of its own.
    if (!photo || !comments)
    {
        if (core)
            core->log()->write(LogLevel::Error, commentLabel, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionComment>();
    }
    return velquor::details::makeShared<ActionComment>(core, account, photo, comments);
}

// Gives the settings and the photo code of a stored record and throws runtime_error for a record
// it cannot use; the create overload that calls it turns this into a log line and a null action.
// The settings are null for version 3.
std::pair<boost::shared_ptr<ActionTaskCommentSettings>, std::string>
ActionComment::parseDatabaseJson(const std::string& json)
{
    const details::RecordMembers members = details::readRecordMembers(json);
    // A record without a version member is read as version 1.
    const std::string version = members.value("root.version").value_or("1");
    const std::string code = members.value("root.photocode").value_or(std::string());
    boost::shared_ptr<ActionTaskCommentSettings> settings;
    if (version == "1")
    {
        // Version 1 held a single text. It becomes settings with one variation, whose weight of
        // 100 has no rival. A missing or unreadable skip flag counts as false.
        settings = ActionTaskCommentSettings::create();
        if (!settings)
            throw std::runtime_error("can't create settings");
        ActionTaskCommentSettings::Comment comment;
        comment.text = members.value("root.text").value_or(std::string());
        comment.weight = 100;
        settings->add(comment);
        settings->skipCommented(
            jsmn::boolValue(members.value("root.skipcommentedposts").value_or(std::string()))
                .value_or(false));
    }
    else if (version == "2")
    {
        // Version 2 carries its whole settings object; without one the record is refused.
        const boost::optional<std::string> object = members.object("root.settings");
        if (object)
            settings = ActionTaskCommentSettings::create(*object);
        if (!settings)
            throw std::runtime_error("can't create settings");
    }
    else if (version == VersionStr)
    {
        // Version 3 leaves the settings out, and they must come from the caller. A record that has
        // them all the same contradicts its version and is refused.
        if (members.object("root.settings"))
            throw std::runtime_error("invalid settings");
    }
    else
        throw std::runtime_error("Invalid version");
    if (code.empty())
        throw std::runtime_error("Invalid photo code");
    return std::make_pair(settings, code);
}

boost::shared_ptr<InstagramAction>
ActionComment::create(const boost::shared_ptr<ActionServices>& core,
                      const boost::shared_ptr<Account>& account, const std::string& json,
                      const boost::shared_ptr<ActionTaskSettings>& settings)
{
    try
    {
        const auto record = parseDatabaseJson(json);
        // Settings given by the caller win over those in the record. If neither side has them, the
        // pointer stays null and the create overload for photos refuses it.
        const boost::shared_ptr<ActionTaskSettings> chosen =
            settings ? settings : boost::shared_ptr<ActionTaskSettings>(record.first);
        const boost::shared_ptr<ActionServices> services = core;
        return create(core, account, Photo::create(services, account, record.second), chosen);
    }
    catch (...)
    {
        // Covers the parse errors as well as what building the photo or the action may throw, so a
        // bad record costs its caller one null action and no exception.
        if (core)
            core->log()->write(LogLevel::Error, commentLabel,
                               (boost::format("Can't create action: json: '%1%', message: %2%") % json %
                                details::exceptionMessage())
                                   .str());
        return boost::shared_ptr<InstagramAction>();
    }
}

boost::shared_ptr<InstagramAction> ActionComment::create(const boost::shared_ptr<ActionServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const std::string& json)
{
    // Without settings from outside, records of versions 1 and 2 can still become actions; one of
    // version 3 gives null.
    return create(core, account, json, boost::shared_ptr<ActionTaskSettings>());
}

// --- what it is -------------------------------------------------------------------------------

const boost::shared_ptr<ActionTaskCommentSettings>& ActionComment::settings() const
{
    return settings_;
}

std::string ActionComment::commentsTextDescription() const
{
    if (!settings_ || settings_->commentVariations().empty())
        return std::string();
    // Shows the first text and counts the others: the variations Nice, Wow and Top give "Nice" and
    // 2 other.
    const auto& variants = settings_->commentVariations();
    std::string text = "\"" + variants.front().text + "\"";
    if (variants.size() >= 2)
        text += " and " + std::to_string(variants.size() - 1) + " other";
    return text;
}

InstagramActionType ActionComment::typeImpl() const
{
    return InstagramActionType::Comment;
}

std::string ActionComment::typeIdImpl() const
{
    return commentLabel;
}

std::string ActionComment::serializeImpl() const
{
    // The comment settings are not stored, so whoever reads the record back has to supply them to
    // create.
    const boost::shared_ptr<Photo> post = photoImpl();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["photoCode"] = post ? post->code() : std::string();
    value["version"] = Version;
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ActionComment::briefImpl() const
{
    const boost::shared_ptr<Photo> post = photoImpl();
    return (boost::format("post: %1%, text: %2%") % (post ? post->code() : std::string()) %
            commentsTextDescription())
        .str();
}

std::string ActionComment::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return (boost::format("Action Comment: from user: \"%1%\": %2%") % name % briefImpl()).str();
}

// Needs a non-null post. True only when the post is known as commented and the settings ask to
// skip such posts; process asks before and after the reload.
bool ActionComment::skipsCommented(const boost::shared_ptr<Photo>& post) const
{
    return details::knownTrue(post->commentedByMe()) && settings_ && settings_->skipCommented();
}

std::string ActionComment::chooseText() const
{
    if (!settings_)
        return std::string();
    // Seeded with the second: comments chosen in one second share their text.
    ProbGenerator generator(static_cast<long long>(std::time(nullptr)));
    // Weights are pushed in the order of the variations, so the index drawn points back into the
    // same list. An unusable set of weights or an index out of range gives empty text, which
    // process takes as invalid settings.
    const auto& variants = settings_->commentVariations();
    for (const ActionTaskCommentSettings::Comment& variant : variants)
        generator.push_back(static_cast<double>(variant.weight));
    if (!generator.valid())
        return std::string();
    const int index = generator.generate();
    return index >= 0 && static_cast<std::size_t>(index) < variants.size() ? variants[index].text
                                                                           : std::string();
}

// --- the pre-check ----------------------------------------------------------------------------

boost::system::error_code ActionComment::checkImpl()
{
    // Works on what is already known about the post and loads nothing, so process repeats the
    // tests that a reload may change. Invalid input and a deliberate skip get different error
    // codes.
    const boost::shared_ptr<Photo> post = photoImpl();
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    const auto skip = [this, &skipped](const char* why)
    {
        log(LogLevel::Info, std::string("checkImpl: action skipped - ") + why);
        return skipped;
    };
    if (!post || post->code().empty())
    {
        log(LogLevel::Error, "checkImpl: photo is empty or invalid");
        return make_error_code(error::general::invalid_argument);
    }
    // A logged-out account is "not now": see ActionFollow::checkImpl.
    if (!account())
    {
        log(LogLevel::Error, "checkImpl: account is empty or invalid");
        return make_error_code(error::general::invalid_argument);
    }
    // A comment under way on the same post is an obstacle only when commented posts are to be
    // skipped; otherwise a second one may go ahead.
    if (isUnderProcessing(boost::shared_ptr<User>(), post, typeImpl()) && settings_->skipCommented())
        return skip("already under processing and skip commented enabled");
    if (skipsCommented(post))
        return skip("do not comment previously commented user");
    if (details::knownTrue(post->commentsDisabled()))
        return skip("comments are disabled");
    if (isBlacklisted(services(), account(), nullptr, post))
        return skip("owner of post is blacklisted");
    return boost::system::error_code();
}

// --- the run ----------------------------------------------------------------------------------

void ActionComment::perfromImpl(const Callback& callback)
{
    const boost::shared_ptr<ActionComment> self = shared_from_this();
    // Each run gets its own PostRun, so stage, text and reply of an earlier run do not leak into a
    // new one.
    process(boost::make_shared<details::PostRun>(details::wrapCallback(self, callback)));
}

void ActionComment::finish(const boost::shared_ptr<details::PostRun>& run, const ActionResult& result)
{
    // Closed before the report: if the callback throws or a late wait resumes the run, process
    // finds Done and does not report a second time.
    run->stage = commentstage::Done;
    run->report(result);
}

// One call does one step. A step sets the following stage before it starts its wait, because the
// handler may enter process again at once or on another thread and must find the new stage.
void ActionComment::process(const boost::shared_ptr<details::PostRun>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core || run->stage == commentstage::Done)
        return;
    const boost::shared_ptr<ActionComment> self = shared_from_this();
    const boost::shared_ptr<Photo> post = photoImpl();
    // Holds the action and the run, so both outlive the caller while a timer or request is
    // pending.
    const auto resume = [self, run]() { self->process(run); };
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    try
    {
        switch (run->stage)
        {
        case commentstage::Start:
            // Moves the work to the executor; the checks are not made in the caller's own call.
            run->stage = commentstage::Checks;
            core->executor().runAsync(resume);
            return;

        case commentstage::Checks:
            if (!post || post->code().empty())
            {
                log(LogLevel::Error, "photo is empty or invalid");
                finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultNotDone,
                                         make_error_code(error::general::invalid_argument)));
                return;
            }
            // Stricter than checkImpl, which asks only for an account: the comment cannot be sent
            // without a session.
            if (!details::hasSession(account()))
            {
                log(LogLevel::Error, "account is empty or invalid");
                finish(run, ActionResult(post, ActionResultNotDone,
                                         make_error_code(error::general::invalid_argument)));
                return;
            }
            // Already known from the data at hand, so the reload can be spared.
            if (skipsCommented(post))
            {
                log(LogLevel::Info, "post " + post->url() + " already commented by me");
                finish(run, ActionResult(post, ActionResultNotDone, skipped));
                return;
            }
            run->stage = commentstage::Reloaded;
            post->refreshData(details::postPageRefresh(),
                              [self, run](const RefreshResult& result)
                              {
                                  // Stored before process is entered again, since the Reloaded
                                  // step judges the run by it.
                                  run->refresh = result;
                                  self->process(run);
                              });
            return;

        case commentstage::Reloaded:
            if (const boost::optional<ActionResult> refused = details::judgeReload(*this, post, run->refresh))
            {
                finish(run, *refused);
                return;
            }
            // Asked on the reloaded post: comments may have been closed, or one of ours added,
            // since the data used by the earlier checks was read.
            if (details::knownTrue(post->commentsDisabled()))
            {
                log(LogLevel::Info, "comments disabled for post " + post->url());
                finish(run, ActionResult(post, ActionResultNotDone, skipped));
                return;
            }
            if (skipsCommented(post))
            {
                log(LogLevel::Info, "post " + post->url() + " already commented by me");
                finish(run, ActionResult(post, ActionResultNotDone, skipped));
                return;
            }
            // Drawn once and kept in the run, so the request after the pause sends the text that
            // was checked here. A record of version 1 without text ends in the branch below.
            run->text = chooseText();
            if (run->text.empty())
            {
                log(LogLevel::Error, "comment settings is invalid");
                finish(run, ActionResult(post, ActionResultError,
                                         make_error_code(error::general::invalid_argument)));
                return;
            }
            run->stage = commentstage::Paused;
            // The length is random, drawn from the configured pause and its spread. The handle is
            // kept in the run.
            run->pause = core->executor().runAsyncTimeout(
                generateRandomInActionDuration(core->options().actionPause,
                                               core->options().actionPauseSpread),
                resume);
            return;

        case commentstage::Paused:
            run->stage = commentstage::Replied;
            // The text is encoded because it is a form value: an ampersand in it would otherwise
            // end the field, so a&b is sent as a%26b.
            details::sendActionPost(core, account(), run, "/web/comments/" + post->id() + "/add/",
                                    post->url(), "comment_text=" + http::UrlEncode(run->text), resume);
            return;

        case commentstage::Replied:
            judgeReply(run, post);
            return;

        default:
            return;
        }
    }
    catch (...)
    {
        // The exception came after the result was handed over, for instance out of the callback
        // itself, so there is nothing left to report.
        if (run->stage == commentstage::Done)
            return;
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        finish(run, ActionResult(boost::shared_ptr<Photo>(), ActionResultError,
                                 make_error_code(error::general::unexpected)));
    }
}

void ActionComment::judgeReply(const boost::shared_ptr<details::PostRun>& run,
                               const boost::shared_ptr<Photo>& post)
{
    const boost::shared_ptr<ActionServices> core = services();
    // Comes first, as the status it reads into the run is also the description of a successful
    // result.
    details::readStatus(*this, *run);
    // With a failed request the body is not searched for a comment.
    if (run->reply.error)
    {
        if (const boost::optional<ActionResult> failed = details::judgeReply(*this, post, *run, true))
            finish(run, *failed);
        return;
    }
    boost::shared_ptr<Comment> comment;
    // Has its own catch so that an unreadable body does not reach the one in process, which would
    // report an unexpected error for a comment the site may have accepted.
    try
    {
        const boost::shared_ptr<ActionServices> services = core;
        comment = parseComment(services, account(), run->reply.content);
    }
    catch (...)
    {
        // A reply that is not JSON has no comment; its status decides.
    }
    if (const boost::optional<ActionResult> failed = details::judgeReply(*this, post, *run, true))
    {
        // A refusal keeps the comment if the reply held one; the copy is needed because the
        // optional is const.
        ActionResult result = *failed;
        result.comment = comment;
        finish(run, result);
        return;
    }
    details::registerActionEvent(core, account(), typeId());
    // Brings the held post up to date without another reload: it now counts as commented for
    // skipsCommented, and its comment count includes the new one.
    post->getImpl()->setCommentedByMe(true);
    post->getImpl()->incCommentsCount();
    core->addToAffectedList(account(), post);
    // The owner may be unknown, and its record may be missing too. Only the mark needs the record;
    // the affected list takes the owner either way.
    if (const boost::shared_ptr<User> owner = post->user())
    {
        if (owner->getImpl())
            owner->getImpl()->setCommentedByMe(true);
        core->addToAffectedList(account(), owner);
    }
    log(LogLevel::Info, "Success, post commented");
    ActionResult result(comment, post, ActionResultDone, boost::system::error_code());
    result.description = run->status;
    finish(run, result);
}

} // namespace instagramcommunity
} // namespace velquor
