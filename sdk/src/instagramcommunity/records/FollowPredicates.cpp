/*
 * Answers yes-or-no questions about follow state, privacy and identity for a user or for the owner
 * of a post. The flags behind them have three states, and an unset one makes both a predicate and
 * its opposite false. Null users and posts also give false, so callers need no checks of their
 * own.
 */
#include <velquor/instagramcommunity/records/FollowPredicates.h>

#include <string>

#include <boost/optional/optional.hpp>

#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

boost::shared_ptr<User> ownerOf(const boost::shared_ptr<Photo>& post)
{
    return post ? post->user() : boost::shared_ptr<User>();
}

// True only when the flag is set and equals value: an unset flag fails for true and for false
// alike.
bool known(const boost::optional<bool>& flag, bool value)
{
    return flag && *flag == value;
}

} // namespace

bool isFollowedByMe(const boost::shared_ptr<User>& user)
{
    return user && known(user->followedByMe(), true);
}

bool isFollowedByMe(const boost::shared_ptr<Photo>& post)
{
    return isFollowedByMe(ownerOf(post));
}

// Not the negation of isFollowedByMe: with the flag unset, both return false.
bool isNotFollowedByMe(const boost::shared_ptr<User>& user)
{
    return user && known(user->followedByMe(), false);
}

bool isNotFollowedByMe(const boost::shared_ptr<Photo>& post)
{
    return isNotFollowedByMe(ownerOf(post));
}

bool isFollowRequested(const boost::shared_ptr<User>& user)
{
    return user && known(user->requestedByMe(), true);
}

bool isFollowRequested(const boost::shared_ptr<Photo>& post)
{
    return isFollowRequested(ownerOf(post));
}

bool isFollowNotRequested(const boost::shared_ptr<User>& user)
{
    return user && known(user->requestedByMe(), false);
}

bool isFollowNotRequested(const boost::shared_ptr<Photo>& post)
{
    return isFollowNotRequested(ownerOf(post));
}

// A given user decides alone, even when its flag is unset; the post's owner is asked only when
// user is null.
bool isFollowedByMe(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post)
{
    return user ? isFollowedByMe(user) : isFollowedByMe(post);
}

bool isFollowRequested(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post)
{
    return user ? isFollowRequested(user) : isFollowRequested(post);
}

bool guaranteedImpossibleToInteractWithPost(const boost::shared_ptr<Photo>& post)
{
    const boost::shared_ptr<User> owner = ownerOf(post);
    // Needs both facts to be known: a private owner whose follow flag is unset does not count as
    // impossible.
    return owner && known(owner->isPrivate(), true) && known(owner->followedByMe(), false);
}

bool isSafelisted(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post)
{
    if (user && user->attribute("safe") == "true")
        return true;
    // Either one is enough, so a user without the mark still passes when the post's owner has it.
    const boost::shared_ptr<User> owner = ownerOf(post);
    return owner && owner->attribute("safe") == "true";
}

bool isSelfUser(const boost::shared_ptr<User>& a, const boost::shared_ptr<User>& b)
{
    // Before its first refresh an account's own user has no id, nor has a
    // target known by name alone: two unknowns are not one user.
    if (!a || !b)
        return false;
    const std::string id = a->userId();
    return !id.empty() && id == b->userId();
}

} // namespace instagramcommunity
} // namespace velquor
