/*
 * Creates, describes and pre-checks an action that changes how an account relates to a user:
 * follow, unfollow, block or unblock. The target is a user, or a post that stands for its owner
 * until the run loads that owner. Creation from a stored record ends in the same two create
 * overloads as direct creation, so a missing target or an unknown code is refused in one way, with
 * an empty pointer. The table behind relationshipCode ties each code to its kind, label and verb,
 * and the describing methods read from it. checkImpl judges by what is already known; the run
 * repeats several of its tests on fresh data.
 */
#include <velquor/instagramcommunity/actions/ActionFollow.h>

#include <stdexcept>
#include <typeinfo>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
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
#include "accounts/details/AccountImpl.h"
#include "actions/details/AccountSession.h"
#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Stands both for the type id of these actions and for the log label of refused creations, where
// no action exists yet to log for itself.
const char* const relationshipLabel = "action.relationship";

// One row per relationship code; the position of a row is the code, so the rows can't be reordered
// on their own.
struct RelationshipCode
{
    InstagramActionType type;
    const char* label;
    const char* verb;
};

// Codes 0 to 4; anything else has no verb.
const RelationshipCode* relationshipCode(RelationshipActionType action)
{
    // Code 3 gives the "unblock" row. Code 4 repeats the row of code 0, so such an action shows
    // itself as a plain follow in its kind, label and verb.
    static const RelationshipCode codes[] = {
        {InstagramActionType::Follow, "action.follow", "follow"},
        {InstagramActionType::Unfollow, "action.unfollow", "unfollow"},
        {InstagramActionType::Block, "action.block", "block"},
        {InstagramActionType::Unblock, "action.unblock", "unblock"},
        {InstagramActionType::Follow, "action.follow", "follow"},
    };
    // Compared as a signed number, so that both -1 and 5 give nullptr and no index leaves the
    // table.
    const int index = static_cast<int>(action);
    return index >= 0 && index < 5 ? &codes[index] : nullptr;
}

// Without services there is no log to write to: the refusal is then silent, and the caller learns
// of it by the empty pointer alone.
void refuse(const boost::shared_ptr<ActionServices>& core, const std::string& text)
{
    if (core)
        core->log()->write(LogLevel::Error, relationshipLabel, text);
}

} // namespace

namespace details
{

// Shared with the run, which asks it before it sends anything. A null account has no session.
bool hasSession(const boost::shared_ptr<Account>& account)
{
    if (!account)
        return false;
    // The engine's own account type is judged by its session id; for another implementation of
    // Account the cast gives null and the interface is asked instead.
    if (const boost::shared_ptr<AccountImpl> impl = boost::dynamic_pointer_cast<AccountImpl>(account))
        return !impl->sessionId().empty();
    return account->authorized();
}

} // namespace details

// --- making -----------------------------------------------------------------------------------

ActionFollow::ActionFollow(const boost::shared_ptr<ActionServices>& core,
                           const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                           const boost::shared_ptr<Photo>& photo, RelationshipActionType action)
    : TargetedAction(core, account, {photo, user, {}}, PhotoTarget | UserTarget), action_(action)
{
}

ActionFollow::~ActionFollow() = default;

// Gives an empty pointer, not an exception, for a null user or a code outside 0 to 4. The run
// relies on that range, since it uses the code as an array index.
boost::shared_ptr<ActionFollow> ActionFollow::create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<User>& user,
                                                     RelationshipActionType action)
{
    // A code without verb could never build its description or request.
    if (!user || !relationshipCode(action))
    {
        refuse(core, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionFollow>();
    }
    return velquor::details::makeShared<ActionFollow>(core, account, user, boost::shared_ptr<Photo>(),
                                                      action);
}

// The user stays null here; perfromImpl fills it in from the owner of the post before the main
// part of the run.
boost::shared_ptr<ActionFollow> ActionFollow::create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<Photo>& photo,
                                                     RelationshipActionType action)
{
    if (!photo || !relationshipCode(action))
    {
        refuse(core, "Can't create action: invalid argument");
        return boost::shared_ptr<ActionFollow>();
    }
    return velquor::details::makeShared<ActionFollow>(core, account, boost::shared_ptr<User>(), photo,
                                                      action);
}

// Gives relationship settings of its own, apart from the caller's object, or null when there are
// no settings.
boost::shared_ptr<ActionTaskRelationshipSettings>
ActionFollow::checkSettings(const boost::shared_ptr<ActionTaskSettings>& settings)
{
    if (!settings)
        return boost::shared_ptr<ActionTaskRelationshipSettings>();
    // Relationship settings read back their own text as an equal copy; the
    // loading asks this once per stored action, so the copy skips the text.
    // Made settings are of the helper type that opens their constructor.
    const std::type_info& type = typeid(*settings);
    // typeid compares exact types, so a class derived further does not match and takes the way
    // through the text. A match with either type makes the static_cast below valid.
    if (type == typeid(ActionTaskRelationshipSettings) ||
        type == typeid(velquor::details::MakeSharedHelper<ActionTaskRelationshipSettings>))
    {
        const boost::shared_ptr<ActionTaskRelationshipSettings> copy =
            ActionTaskRelationshipSettings::create();
        copy->actionType(static_cast<const ActionTaskRelationshipSettings&>(*settings).actionType());
        return copy;
    }
    // Settings of another type are handed over as text, from which the relationship settings are
    // read.
    return ActionTaskRelationshipSettings::create(settings->serialize());
}

// Rebuilds an action from its stored record. The code comes from the settings if there are any,
// and from the record's "actionType" otherwise; a user name goes before a photo code.
boost::shared_ptr<ActionFollow> ActionFollow::create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& json,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings)
{
    const KeyValueMap record = jsonToKeyValue(json);
    const std::string photoCode = record.get("photoCode");
    const std::string userName = record.get("userName");
    int code = RelationshipActionNone;
    if (const boost::shared_ptr<ActionTaskRelationshipSettings> relationship = checkSettings(settings))
        code = relationship->actionType();
    else
    {
        const std::string stored = record.get("actionType");
        // "1" gives code 1, while text that is no number makes lexical_cast throw, and the
        // exception leaves create.
        if (!stored.empty())
            code = boost::lexical_cast<int>(stored);
    }
    // The cast checks nothing. A code such as 7 is turned down by the create overload called
    // below, through relationshipCode.
    const RelationshipActionType action = static_cast<RelationshipActionType>(code);
    if (!userName.empty() && code != RelationshipActionNone)
    {
        const boost::shared_ptr<ActionServices> services = core;
        return create(core, account, User::create(services, account, userName, std::string()), action);
    }
    if (userName.empty() && !photoCode.empty() && code != RelationshipActionNone)
    {
        const boost::shared_ptr<ActionServices> services = core;
        return create(core, account, Photo::create(services, account, photoCode), action);
    }
    refuse(core, "Can't create action: json: '" + json + "'");
    return boost::shared_ptr<ActionFollow>();
}

// --- what it is -------------------------------------------------------------------------------

RelationshipActionType ActionFollow::action() const
{
    return action_;
}

// Finer than typeIdImpl: "action.follow" here against "action.relationship" there. A successful
// run registers an event under each of the two labels.
std::string ActionFollow::typeIdEx() const
{
    const RelationshipCode* code = relationshipCode(action_);
    return code ? code->label : "action.null";
}

InstagramActionType ActionFollow::typeImpl() const
{
    const RelationshipCode* code = relationshipCode(action_);
    return code ? code->type : InstagramActionType::Null;
}

std::string ActionFollow::typeIdImpl() const
{
    return relationshipLabel;
}

std::string ActionFollow::serializeImpl() const
{
    // Either pointer may be null; its key is still written, with an empty string, which create
    // reads as not given. The action code is not written here.
    const boost::shared_ptr<User> target = userImpl();
    const boost::shared_ptr<Photo> post = photoImpl();
    nlohmann::json value = nlohmann::json::object();
    value["photoCode"] = post ? post->code() : std::string();
    value["userName"] = target ? target->userName() : std::string();
    value["version"] = Version;
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// User "ann" with id 12 and post "B1" give "subject: user: ann (12) photo: B1, action: follow". A
// code without a verb throws, but create lets no such code through.
std::string ActionFollow::briefImpl() const
{
    const RelationshipCode* code = relationshipCode(action_);
    if (!code)
        throw std::logic_error("invalid relationship action");
    const boost::shared_ptr<User> target = userImpl();
    const boost::shared_ptr<Photo> post = photoImpl();
    std::string subject;
    if (target)
        subject = "user: " + target->userName() + " (" + target->userId() + ")";
    if (post)
        subject += (subject.empty() ? "photo: " : " photo: ") + post->code();
    return (boost::format("subject: %1%, action: %2%") % subject % code->verb).str();
}

std::string ActionFollow::descriptionImpl() const
{
    const std::string name = account() ? account()->userName() : std::string();
    return "Action Relationship: from user: \"" + name + "\": " + briefImpl();
}

// --- the pre-check ----------------------------------------------------------------------------

boost::system::error_code ActionFollow::checkImpl()
{
    // Unusable input ends in invalid_argument, a needless or unwanted action in action_skipped,
    // and an empty code lets the action go on.
    const boost::shared_ptr<User> target = userImpl();
    const boost::shared_ptr<Photo> post = photoImpl();
    const boost::system::error_code invalid = make_error_code(error::general::invalid_argument);
    const boost::system::error_code skipped = make_error_code(error::general::action_skipped);
    const auto skip = [this, &skipped](const char* why)
    {
        log(LogLevel::Info, std::string("checkImpl: action skipped - ") + why);
        return skipped;
    };
    if (!target && !post)
    {
        log(LogLevel::Error, "checkImpl: user and photo are invalid");
        return invalid;
    }
    // A logged-out account is "not now", not a fault: the action stays
    // pending and its run, which needs the session, waits for the login,
    // as a like's does.
    if (!account())
    {
        log(LogLevel::Error, "checkImpl: account is empty or invalid");
        return invalid;
    }
    // For a post the user may still be null at this point; the run compares again once the target
    // is loaded.
    if (isSelfUser(account()->user(), target))
        return skip("user is self user");
    // Both kinds are asked about whatever this action's own code is, so a follow also gives way to
    // an unfollow in progress on the same target.
    if (isUnderProcessing(target, post, InstagramActionType::Follow) ||
        isUnderProcessing(target, post, InstagramActionType::Unfollow))
        return skip("already under processing");
    // This and the later follow tests name RelationshipActionFollow alone, so
    // RelationshipActionFollowUnlisted passes them. The run does look at the followed state for
    // both codes.
    if (action_ == RelationshipActionFollow && (isFollowedByMe(target) || isFollowedByMe(post)))
        return skip("has no effect");
    // Not being followed is not enough to skip: a follow request that is still pending leaves the
    // unfollow something to withdraw.
    if (action_ == RelationshipActionUnfollow &&
        ((isNotFollowedByMe(target) && isFollowNotRequested(target)) ||
         (isNotFollowedByMe(post) && isFollowNotRequested(post))))
        return skip("has no effect");
    if (action_ == RelationshipActionFollow && isFollowRequested(target, post))
        return skip("follow already requested by me");
    // The safelist holds back unfollowing only; a block is not tested against it.
    if (action_ == RelationshipActionUnfollow && isSafelisted(target, post))
        return skip("user is safelisted");
    const boost::shared_ptr<ActionServices> core = services();
    // The unfollow list counts only while its option is on; the blacklist test below has no such
    // switch.
    if (action_ == RelationshipActionFollow && core && core->unfollowListEnabled() &&
        isUnfollowlisted(core, account(), target, post))
        return skip("do not follow previously unfollowed user");
    if (action_ == RelationshipActionFollow && isBlacklisted(core, account(), target, post))
        return skip("user is blacklisted");
    return boost::system::error_code();
}

} // namespace instagramcommunity
} // namespace velquor
