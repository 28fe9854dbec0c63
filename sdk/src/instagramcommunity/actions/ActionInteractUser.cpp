/*
 * Likes or comments on a number of posts of one user, one after another, as a single action.
 * perfromImpl settles the user, from a post's owner if need be, and findPosts takes the list from
 * the posts already known, from a refreshed user or from a search. handlePosts starts a sub-action
 * for the next post, and onSubReport moves on and calls it again after a pause. These steps share
 * index_, count_ and posts_, which perfromImpl resets, so runs on one object must not overlap. A
 * Done, NotDone or Error report ends the run; Progress does not.
 */
#include <velquor/instagramcommunity/actions/ActionInteractUser.h>

#include <algorithm>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/actions/ActionComment.h>
#include <velquor/instagramcommunity/actions/ActionLike.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>
#include <velquor/instagramcommunity/records/FollowPredicates.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include <nlohmann/json.hpp>

#include "../../details/MakeSharedHelper.h"
#include "actions/details/AccountSession.h"
#include "actions/details/PostActionSupport.h"
#include "common/details/SettingsReading.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const interactLabel = "ActionInteractUser";

boost::system::error_code interactError(error::general code)
{
    return make_error_code(code);
}

} // namespace

// One run: its reports go through the wrapped callback, with the acting
// action (a sub-action for its post's report).
struct ActionInteractUser::Run
{
    // Each asynchronous step captures the Run by shared pointer, so the callback lives as long as
    // a step that may still report through it.
    typedef boost::function<void(const boost::shared_ptr<InstagramAction>&, const ActionResult&)> Deliver;
    explicit Run(const Deliver& deliver) : deliver(deliver) {}
    const Deliver deliver;
};

const char* const ActionInteractUser::VersionStr = "3";

// The factories here pass either a user or a post and leave the other null; for a post,
// perfromImpl fills in the user later. The settings must not be null, because methods such as
// typeImpl and wanted use settings_ without a check.
ActionInteractUser::ActionInteractUser(const boost::shared_ptr<ActionServices>& core,
                                       const boost::shared_ptr<Account>& account,
                                       const boost::shared_ptr<User>& user,
                                       const boost::shared_ptr<Photo>& photo,
                                       const boost::shared_ptr<ActionTaskInteractUserSettings>& settings)
    : TargetedAction(core, account, {photo, user, {}}, PhotoTarget | UserTarget), settings_(settings)
{
}

ActionInteractUser::~ActionInteractUser()
{
    if (pause_)
        pause_->cancel();
}

// Converts by writing the settings out and parsing them again as interact settings, not by a cast.
// The action therefore works from the parsed result and not from the caller's pointer. Null comes
// back for null input, and makeInteract treats any null result as an invalid argument.
boost::shared_ptr<ActionTaskInteractUserSettings>
ActionInteractUser::checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings)
{
    if (!settings)
        return boost::shared_ptr<ActionTaskInteractUserSettings>();
    return ActionTaskInteractUserSettings::create(settings->serialize());
}

namespace
{

// The action on a user or on a post's owner; none for settings of another kind.
boost::shared_ptr<ActionInteractUser> makeInteract(const boost::shared_ptr<ActionServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<User>& user,
                                                   const boost::shared_ptr<Photo>& photo,
                                                   const boost::shared_ptr<ActionTaskSettings>& settings)
{
    const boost::shared_ptr<ActionTaskInteractUserSettings> interact =
        ActionInteractUser::checkSettings(settings);
    if (!interact)
    {
        if (core)
            core->log()->write(LogLevel::Error, interactLabel, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionInteractUser>();
    }
    return velquor::details::makeShared<ActionInteractUser>(core, account, user, photo, interact);
}

} // namespace

boost::shared_ptr<ActionInteractUser>
ActionInteractUser::create(const boost::shared_ptr<ActionServices>& core,
                           const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                           const boost::shared_ptr<ActionTaskSettings>& settings)
{
    return makeInteract(core, account, user, boost::shared_ptr<Photo>(), settings);
}

boost::shared_ptr<ActionInteractUser>
ActionInteractUser::create(const boost::shared_ptr<ActionServices>& core,
                           const boost::shared_ptr<Account>& account, const boost::shared_ptr<Photo>& photo,
                           const boost::shared_ptr<ActionTaskSettings>& settings)
{
    return makeInteract(core, account, boost::shared_ptr<User>(), photo, settings);
}

// Builds the action from a stored description whose version decides where the settings come from.
// Version 1 has them as single fields, version 2 as an object inside the JSON, and version 3 takes
// them from the caller's argument. A missing version counts as 1. Every failure in here is thrown,
// then logged by the one handler at the end, which returns null.
boost::shared_ptr<InstagramAction>
ActionInteractUser::create(const boost::shared_ptr<ActionServices>& core,
                           const boost::shared_ptr<Account>& account, const std::string& json,
                           const boost::shared_ptr<ActionTaskSettings>& settings)
{
    try
    {
        const details::RecordMembers members = details::readRecordMembers(json);
        const std::string userName = members.value("root.username").value_or(std::string());
        const std::string photoCode = members.value("root.photocode").value_or(std::string());
        const boost::shared_ptr<ActionServices> services = core;
        boost::shared_ptr<User> user;
        boost::shared_ptr<Photo> photo;
        if (!userName.empty())
            user = User::create(services, account, userName, std::string());
        if (!photoCode.empty())
            photo = Photo::create(services, account, photoCode);
        // One of the two names is enough to go on; only when both are missing or empty is there no
        // target.
        if (!user && !photo)
            throw std::runtime_error("Invalid username or post code");
        // A type that is missing or can't be read becomes 0, the value that versions 1 and 2
        // refuse below.
        const int type =
            details::settingsInteger(members.value("root.type").value_or(std::string())).value_or(0);
        const std::string version = members.value("root.version").value_or("1");
        boost::shared_ptr<ActionTaskSettings> chosen;
        if (version == "1")
        {
            const boost::shared_ptr<ActionTaskCommentSettings> comments = ActionTaskCommentSettings::create();
            if (!comments)
                throw std::runtime_error("can't create settings");
            ActionTaskCommentSettings::Comment comment;
            comment.text = members.value("root.text").value_or(std::string());
            comment.weight = 100;
            comments->add(comment);
            // The comparison ignores case, so "True" and "true" both switch skipping on. Any other
            // text, or no field, leaves it off.
            comments->skipCommented(boost::algorithm::iequals(
                members.value("root.skipcommentedposts").value_or(std::string()), "true"));
            const boost::shared_ptr<ActionTaskInteractUserSettings> interact =
                ActionTaskInteractUserSettings::create();
            interact->commentSettings(comments);
            // Without a readable count, one post is handled.
            interact->lastPhotosCount(
                details::settingsInteger(members.value("root.lastphotoscount").value_or(std::string()))
                    .value_or(1));
            if (type == 0)
                throw std::runtime_error("Invalid type");
            interact->actionType(static_cast<InteractActionType>(type));
            chosen = interact;
        }
        else if (version == "2")
        {
            const boost::optional<std::string> object = members.object("root.settings");
            const boost::shared_ptr<ActionTaskInteractUserSettings> interact =
                object ? ActionTaskInteractUserSettings::create(*object)
                       : boost::shared_ptr<ActionTaskInteractUserSettings>();
            if (!interact)
                throw std::runtime_error("can't create settings");
            // The type beside the settings object is required and replaces whatever action type
            // that object holds.
            if (type == 0)
                throw std::runtime_error("Invalid type");
            interact->actionType(static_cast<InteractActionType>(type));
            chosen = interact;
        }
        else if (version == VersionStr)
        {
            // Version 3 keeps its settings outside the JSON, so an embedded object is refused
            // rather than silently ignored.
            if (members.object("root.settings"))
                throw std::runtime_error("invalid settings");
            // May be null. makeInteract then logs the invalid argument and returns null, without
            // an exception.
            chosen = settings;
        }
        else
            throw std::runtime_error("Invalid version");
        // The user wins when the JSON names both, and the post is then dropped.
        if (user)
            return create(core, account, user, chosen);
        return create(core, account, photo, chosen);
    }
    catch (...)
    {
        if (core)
            core->log()->write(LogLevel::Error, interactLabel,
                               (boost::format("Can't create action: json: '%1%', message: %2%") % json %
                                details::exceptionMessage())
                                   .str());
        return boost::shared_ptr<InstagramAction>();
    }
}

// --- what it is -------------------------------------------------------------------------------

const boost::shared_ptr<ActionTaskInteractUserSettings>& ActionInteractUser::settings() const
{
    return settings_;
}

// The type under which checkImpl looks for work in progress. Settings that ask for neither a like
// nor a comment give Null.
InstagramActionType ActionInteractUser::typeImpl() const
{
    switch (settings_->actionType())
    {
    case InteractActionLike:
        return InstagramActionType::InteractByLike;
    case InteractActionComment:
        return InstagramActionType::InteractByComment;
    default:
        return InstagramActionType::Null;
    }
}

std::string ActionInteractUser::typeIdImpl() const
{
    switch (settings_->actionType())
    {
    case InteractActionLike:
        return "action.like";
    case InteractActionComment:
        return "action.comment";
    default:
        return std::string();
    }
}

// Writes the target and the version but not the settings, which have to be handed to create
// separately. An absent user or post is written as an empty string, which create reads as not
// given.
std::string ActionInteractUser::serializeImpl() const
{
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> photo = photoImpl();
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["photoCode"] = photo ? photo->code() : std::string();
    value["userName"] = user ? user->userName() : std::string();
    value["version"] = Version;
    // Bytes that are not valid UTF-8 are replaced in the output; with the default handler, dump
    // would throw on them.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ActionInteractUser::briefImpl() const
{
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> photo = photoImpl();
    std::string subject;
    // The user name comes first and the post's code is the fallback: a post with code abc and no
    // known user name gives "owner of post abc". With neither, the subject stays empty.
    if (user && !user->userName().empty())
        subject = user->userName();
    else if (photo && !photo->code().empty())
        subject = "owner of post " + photo->code();
    return (boost::format("user: %1%, type: %2%") % subject % static_cast<int>(settings_->actionType()))
        .str();
}

std::string ActionInteractUser::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return (boost::format("Action Interact: from user: \"%1%\": %2%") % name % briefImpl()).str();
}

// The number of posts to handle, with negative settings raised to zero: -3 gives 0. With 0, any
// list that is present is long enough, and the run ends as Done without a sub-action.
int ActionInteractUser::wanted() const
{
    return std::max(0, settings_->lastPhotosCount());
}

// --- the pre-check ----------------------------------------------------------------------------

boost::system::error_code ActionInteractUser::checkImpl()
{
    const boost::shared_ptr<User> user = userImpl();
    const boost::shared_ptr<Photo> photo = photoImpl();
    // Every refusal goes through here, so each one leaves its reason in the log and gives the same
    // action_skipped code.
    const auto skip = [this](const char* why)
    {
        log(LogLevel::Info, std::string("checkImpl: action skipped - ") + why);
        return interactError(error::general::action_skipped);
    };
    // Looks at the count for this action's own type, so work of another type on the same user or
    // post does not stop it.
    if (isUnderProcessing(user, photo, typeImpl()))
        return skip("already under processing");
    const boost::shared_ptr<User> owner = photo ? photo->user() : boost::shared_ptr<User>();
    const bool privateUser = user && details::knownTrue(user->isPrivate());
    // The owner's privacy matters only if the user given is not already known to be private. For
    // an action made from a post alone, it is the only privacy check here.
    const bool privateOwner = !privateUser && owner && details::knownTrue(owner->isPrivate());
    if ((privateUser || privateOwner) && (isNotFollowedByMe(user) || isNotFollowedByMe(photo)))
        return skip("user is private and not followed by me");
    if (isBlacklisted(services(), account(), user, photo))
        return skip("user is blacklisted");
    return boost::system::error_code();
}

// --- the run ----------------------------------------------------------------------------------

void ActionInteractUser::perfromImpl(const Callback& callback)
{
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    // Exceptions from the caller's callback stop here and are logged. If they got out, the catch
    // blocks in findPosts and afterUserRefresh would take them for a failed step and report the
    // run a second time.
    const boost::shared_ptr<Run> run = boost::make_shared<Run>(
        [self, callback](const boost::shared_ptr<InstagramAction>& acting, const ActionResult& result)
        {
            if (!callback)
                return;
            try
            {
                callback(acting, result);
            }
            catch (...)
            {
                self->log(LogLevel::Error, "Unexpected exception in callback: " +
                                               boost::current_exception_diagnostic_information(true));
            }
        });
    const boost::shared_ptr<User> user = userImpl();
    // Privacy is tested again when the run starts, on the user alone. A private user who isn't
    // followed ends the run as NotDone before any request is made.
    if (user && details::knownTrue(user->isPrivate()) && isNotFollowedByMe(user))
    {
        run->deliver(self,
                     ActionResult(user, ActionResultNotDone, interactError(error::general::action_skipped)));
        return;
    }
    if (!details::hasSession(account()))
    {
        log(LogLevel::Error, "account is empty or invalid");
        run->deliver(
            self, ActionResult(user, ActionResultNotDone, interactError(error::general::invalid_argument)));
        return;
    }
    // Every run starts at the first post with the count of the list it
    // finds, so the index never passes the end of that list.
    index_ = 0;
    count_ = 0;
    // No list is different from an empty one: searchNext creates the vector only when it has a
    // first post to put in it.
    posts_ = boost::none;
    search_.reset();
    current_.reset();

    const boost::shared_ptr<Photo> photo = photoImpl();
    // Goes straight on when the user has a name, or when there is no post with a code to find the
    // owner from. In the second case findPosts may meet a null user, and it reports that itself.
    if ((user && !user->userName().empty()) || !photo || photo->code().empty())
    {
        findPosts(run);
        return;
    }
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    RefreshHelper::Settings settings;
    settings.update = false;
    settings.updateOwner = true;
    settings.retry = false;
    settings.downloadUserThumbnail = true;
    // Only the owner is wanted from this refresh. The handler doesn't look at the error: if the
    // post still has no owner, findPosts gets a null user and reports the run as NotDone.
    RefreshHelper::create(core, account(), settings, photo,
                          [self, run, photo](const boost::system::error_code&)
                          {
                              // The services are asked for again because the handler may run much
                              // later than the call that set it up. The same test opens the other
                              // steps of the run.
                              if (!self->services())
                                  return;
                              self->setUserImpl(photo->user());
                              self->findPosts(run);
                          });
}

// First of up to three sources for the list. Posts the user object already has are used at once if
// there are enough; otherwise the user is refreshed and afterUserRefresh decides whether a search
// is needed too.
void ActionInteractUser::findPosts(const boost::shared_ptr<Run>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    const boost::shared_ptr<User> user = userImpl();
    try
    {
        if (!user)
        {
            run->deliver(self,
                         ActionResult(user, ActionResultNotDone, interactError(error::general::unexpected)));
            return;
        }
        const boost::optional<std::vector<boost::shared_ptr<Photo>>> available = user->availablePosts();
        // Enough posts are known, so no refresh is needed. With 3 wanted and 5 available, posts_
        // keeps all 5 but count_ is 3, so only the first 3 are handled.
        if (available && static_cast<int>(available->size()) >= wanted())
        {
            posts_ = available;
            count_ = wanted();
            log(LogLevel(6), (boost::format("Found %1% photos") % count_).str());
            handlePosts(run);
            return;
        }
        RefreshHelper::Settings settings;
        settings.update = true;
        settings.retry = false;
        settings.downloadUserThumbnail = true;
        RefreshHelper::create(core, account(), settings, user,
                              [self, run, user](const boost::system::error_code& error)
                              {
                                  if (!self->services())
                                      return;
                                  if (error)
                                  {
                                      run->deliver(self,
                                                   ActionResult(user, ActionResultNotDone,
                                                                interactError(error::general::unexpected)));
                                      return;
                                  }
                                  self->afterUserRefresh(run);
                              });
    }
    catch (...)
    {
        // Covers what is thrown while the step is being set up. An exception in a refresh handler
        // that runs later does not pass through here, which is why afterUserRefresh has its own
        // handler.
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        run->deliver(self,
                     ActionResult(user, ActionResultNotDone, interactError(error::general::unexpected)));
    }
}

void ActionInteractUser::afterUserRefresh(const boost::shared_ptr<Run>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    const boost::shared_ptr<User> user = userImpl();
    try
    {
        const boost::optional<std::vector<boost::shared_ptr<Photo>>> available = user->availablePosts();
        const int n = available ? static_cast<int>(available->size()) : 0;
        // A short list is still accepted when it holds every post the user has. With 5 wanted, 3
        // listed and a media count of 3, count_ becomes 3; with a media count of 10, the search
        // starts. An unknown media count is taken as 0, so it matches only an empty list.
        if (available && (n >= wanted() || n == user->mediaCount().value_or(0)))
        {
            posts_ = available;
            count_ = std::min(n, wanted());
            log(LogLevel(6), (boost::format("Found %1% photos (after update)") % count_).str());
            handlePosts(run);
            return;
        }
        search_ = static_cast<ActionServices&>(*core).moderatedPostsSearch(account(), user->userName());
        if (!search_)
        {
            run->deliver(self,
                         ActionResult(user, ActionResultNotDone, interactError(error::general::unexpected)));
            return;
        }
        // The search builds its list from nothing, so the posts seen above are not carried over.
        // The zero count also tells searchNext to create the vector at its first find.
        posts_ = boost::none;
        count_ = 0;
        searchNext(run);
    }
    catch (...)
    {
        log(LogLevel::Error,
            "Unexpected exception: " + boost::current_exception_diagnostic_information(true));
        run->deliver(self,
                     ActionResult(user, ActionResultNotDone, interactError(error::general::unexpected)));
    }
}

// Collects posts one step at a time: each answer calls this method again until enough are found or
// the search has ended. Both ways lead to handlePosts, which then works with however many posts
// there are.
void ActionInteractUser::searchNext(const boost::shared_ptr<Run>& run)
{
    if (!services())
        return;
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    while (count_ != wanted() && search_)
    {
        // The local copy keeps the search alive during the call, even if the handler clears
        // search_ before continueProcess returns.
        const boost::shared_ptr<SearchAsyncBase> search = search_;
        const bool asked = search->continueProcess(
            [self, run](const boost::shared_ptr<SearchResult>& result, const boost::system::error_code&,
                        bool finished)
            {
                // An answer without a post is not counted, and the search simply goes on to its
                // next step.
                if (result && result->photo())
                {
                    // posts_ is still none before the first find, so the vector has to exist
                    // before anything is added to it.
                    if (self->count_ == 0)
                        self->posts_ = std::vector<boost::shared_ptr<Photo>>();
                    self->posts_->push_back(result->photo());
                    ++self->count_;
                }
                // Comes after the post is stored, so a post that arrives with the last answer
                // still counts. With search_ cleared, the next call leaves the loop and starts on
                // the posts.
                if (finished)
                    self->search_.reset();
                self->searchNext(run);
            });
        // The step was accepted, so the handler will carry the run on; going further here would
        // start a second chain of steps.
        if (asked)
            return;
        // A source that has ended takes no more steps.
        search_.reset();
    }
    log(LogLevel(6), (boost::format("Search photos finished, found %1% photos") % count_).str());
    // Drops a search that could have given more, since the wanted number has been reached.
    search_.reset();
    handlePosts(run);
}

// Walks the list from index_ until one post needs a sub-action, starts it and returns; onSubReport
// brings control back here for the next. Posts that are skipped or can't be handled are passed
// within the loop, without the pause that follows a sub-action.
void ActionInteractUser::handlePosts(const boost::shared_ptr<Run>& run)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    const boost::shared_ptr<User> user = userImpl();
    const InteractActionType type = settings_->actionType();
    const boost::shared_ptr<ActionTaskCommentSettings> comments = settings_->commentSettings();
    // index_ is checked against both the wanted count and the real list. When nothing was found,
    // count_ is 0 and the run goes straight to the Done report.
    while (index_ < count_ && posts_ && index_ < static_cast<int>(posts_->size()))
    {
        const boost::shared_ptr<Photo> post = (*posts_)[static_cast<std::size_t>(index_)];
        // Posts commented on before are skipped only if the comment settings ask for it, while
        // posts already liked are skipped in every case.
        const bool commentedSkip = type == InteractActionComment && comments && comments->skipCommented() &&
                                   details::knownTrue(post->commentedByMe());
        const bool likedSkip = type == InteractActionLike && details::knownTrue(post->likedByMe());
        if (commentedSkip || likedSkip)
        {
            log(LogLevel::Info, "Skip already commented or liked post: " + post->code());
            if (user && user->getImpl())
            {
                const boost::optional<bool> known = commentedSkip ? user->commentedByMe() : user->likedByMe();
                // A post that is already liked or commented on shows that the user has been
                // reached too, so the user's own flag is brought into line. It is written to the
                // database only when it changes, not once for each skipped post.
                if (!details::knownTrue(known))
                {
                    if (commentedSkip)
                        user->getImpl()->setCommentedByMe(true);
                    else
                        user->getImpl()->setLikedByMe(true);
                    user->getImpl()->writeToDb();
                }
            }
            // The index has to move before the loop goes round again, or the same post would be
            // skipped without end.
            ++index_;
            run->deliver(self, ActionResult(user, post, ActionResultProgress,
                                            interactError(error::general::action_skipped)));
            continue;
        }
        boost::shared_ptr<InstagramAction> sub;
        if (type == InteractActionLike)
            sub = ActionLike::create(core, account(), post, LikeActionLike);
        else if (type == InteractActionComment)
            sub = ActionComment::create(core, account(), post, comments);
        // No sub-action could be made, or the action type is neither like nor comment. The post is
        // reported as an invalid argument and the rest of the list still gets its turn.
        if (!sub)
        {
            ++index_;
            run->deliver(self, ActionResult(user, post, ActionResultProgress,
                                            interactError(error::general::invalid_argument)));
            continue;
        }
        // Holds a reference to the sub-action while it runs, until the next one replaces it or a
        // new run clears it.
        current_ = sub;
        sub->perfrom([self, run](const boost::shared_ptr<InstagramAction>& acting, const ActionResult& result)
                     { self->onSubReport(run, acting, result); });
        return;
    }
    // Reached when the list is empty or when its last posts were passed over in the loop. If the
    // last post had a sub-action, onSubReport sends the Done report instead.
    run->deliver(self, ActionResult(user, ActionResultDone, boost::system::error_code()));
}

void ActionInteractUser::onSubReport(const boost::shared_ptr<Run>& run,
                                     const boost::shared_ptr<InstagramAction>& acting,
                                     const ActionResult& result)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<ActionInteractUser> self = shared_from_this();
    const boost::shared_ptr<User> user = userImpl();
    // An error stops the whole run: the index stays where it is and no further post is scheduled.
    // The report names the sub-action and the post that failed.
    if (result.status == ActionResultError)
    {
        run->deliver(acting, ActionResult(user, result.photo, ActionResultError, result.error));
        return;
    }
    // Any status other than an error counts as one post finished. With count_ at 2, the first
    // report moves the index to 1 and gives Progress and a pause; the second moves it to 2 and
    // gives Done.
    ++index_;
    if (index_ >= count_)
    {
        // The last post gets no Progress report of its own. Done comes from this action and names
        // the user without a post.
        run->deliver(self, ActionResult(user, ActionResultDone, boost::system::error_code()));
        return;
    }
    run->deliver(acting, ActionResult(user, result.photo, ActionResultProgress, boost::system::error_code()));
    // Leaves the standard timeout between two posts. The handler holds the action and the run, so
    // both last until it has been called or dropped; the handle is kept so that the destructor can
    // cancel the wait.
    pause_ = core->executor().runAsyncTimeout(core->getStandardActionTimeout(),
                                              [self, run]() { self->handlePosts(run); });
}

} // namespace instagramcommunity
} // namespace velquor
