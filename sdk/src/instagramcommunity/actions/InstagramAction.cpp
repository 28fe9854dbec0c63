#include <velquor/instagramcommunity/InstagramAction.h>

#include <velquor/instagramcommunity/Photo.h>
#include <velquor/instagramcommunity/User.h>

namespace velquor
{
namespace instagramcommunity
{

std::string actionTypeToString(InstagramActionType type)
{
    switch (type)
    {
    case InstagramActionType::Fake:
        return "action.fake";
    case InstagramActionType::Follow:
    case InstagramActionType::Unfollow:
        return "action.relationship";
    case InstagramActionType::Like:
    case InstagramActionType::Unlike:
    case InstagramActionType::InteractByLike:
        return "action.like";
    case InstagramActionType::Comment:
    case InstagramActionType::RemoveComment:
    case InstagramActionType::InteractByComment:
        return "action.comment";
    case InstagramActionType::TestRateLimits:
        return "action.testratelimits";
    default:
        return "action.null";
    }
}

boost::shared_ptr<InstagramAction> InstagramAction::create(const boost::shared_ptr<Core>&,
                                                           const boost::shared_ptr<Account>&,
                                                           const DatabaseActionEntry&,
                                                           const boost::shared_ptr<ActionTaskSettings>&)
{
    // No action kind is registered yet, so no stored action can come back.
    return boost::shared_ptr<InstagramAction>();
}

InstagramAction::InstagramAction() = default;

InstagramAction::~InstagramAction() = default;

void InstagramAction::setPhoto(const boost::shared_ptr<Photo>& photo)
{
    photo_ = photo;
}

void InstagramAction::setUser(const boost::shared_ptr<User>& user)
{
    user_ = user;
}

const boost::shared_ptr<Photo>& InstagramAction::photo() const
{
    return photo_;
}

const boost::shared_ptr<User>& InstagramAction::user() const
{
    return user_;
}

} // namespace instagramcommunity
} // namespace velquor
