/*
 * Keeps the photo, user and comment an action is aimed at. The settable mask decides which setters
 * take effect, and the hidden mask decides which targets photoImpl(), userImpl() and commentImpl()
 * report as empty. The target getters ignore the hidden mask, so the real target stays reachable
 * through them. One mutex guards all three pointers.
 */
#include <velquor/instagramcommunity/actions/TargetedAction.h>

namespace velquor
{
namespace instagramcommunity
{

TargetedAction::TargetedAction(const boost::shared_ptr<ActionServices>& core,
                               const boost::shared_ptr<Account>& account, const Targets& targets,
                               unsigned settable, unsigned hidden)
    : InstagramAction(core, account), settable_(settable), hidden_(hidden), targets_(targets)
{
}

boost::shared_ptr<Photo> TargetedAction::targetPhoto() const
{
    // The pointer is copied under the lock, so the caller's copy keeps the photo alive after a
    // setter replaces it.
    std::lock_guard<std::mutex> lock(targetLock_);
    return targets_.photo;
}

boost::shared_ptr<User> TargetedAction::targetUser() const
{
    std::lock_guard<std::mutex> lock(targetLock_);
    return targets_.user;
}

boost::shared_ptr<Comment> TargetedAction::targetComment() const
{
    std::lock_guard<std::mutex> lock(targetLock_);
    return targets_.comment;
}

void TargetedAction::setPhotoImpl(const boost::shared_ptr<Photo>& photo)
{
    if (!(settable_ & PhotoTarget))
        return;
    std::lock_guard<std::mutex> lock(targetLock_);
    targets_.photo = photo;
}

void TargetedAction::setUserImpl(const boost::shared_ptr<User>& user)
{
    if (!(settable_ & UserTarget))
        return;
    std::lock_guard<std::mutex> lock(targetLock_);
    targets_.user = user;
}

void TargetedAction::setCommentImpl(const boost::shared_ptr<Comment>& comment)
{
    // With settable_ equal to PhotoTarget | UserTarget, this returns at once and the old comment
    // stays, with no error to the caller.
    if (!(settable_ & CommentTarget))
        return;
    std::lock_guard<std::mutex> lock(targetLock_);
    targets_.comment = comment;
}

boost::shared_ptr<Photo> TargetedAction::photoImpl() const
{
    // targetPhoto() takes targetLock_ itself, and a std::mutex is not recursive, so this must not
    // be called with the lock held.
    return (hidden_ & PhotoTarget) ? boost::shared_ptr<Photo>() : targetPhoto();
}

boost::shared_ptr<User> TargetedAction::userImpl() const
{
    return (hidden_ & UserTarget) ? boost::shared_ptr<User>() : targetUser();
}

boost::shared_ptr<Comment> TargetedAction::commentImpl() const
{
    return (hidden_ & CommentTarget) ? boost::shared_ptr<Comment>() : targetComment();
}

} // namespace instagramcommunity
} // namespace velquor
