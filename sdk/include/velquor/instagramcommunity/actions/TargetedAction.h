#pragma once

// What the action kinds share: the post, user and comment an action works
// on, under one lock. A kind names the targets the setters may change; the
// others keep what the kind was made with. A target the kind keeps for
// itself (hidden) is read through targetPhoto() and friends but stays empty
// in photo(), user() and comment().

#include <mutex>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/actions/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{

class TargetedAction : public InstagramAction
{
protected:
    enum TargetKind : unsigned
    {
        NoTarget = 0,
        PhotoTarget = 1,
        UserTarget = 2,
        CommentTarget = 4,
    };

    struct Targets
    {
        boost::shared_ptr<Photo> photo;
        boost::shared_ptr<User> user;
        boost::shared_ptr<Comment> comment;
    };

    // settable and hidden are sets of TargetKind.
    TargetedAction(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                   const Targets& targets, unsigned settable, unsigned hidden = NoTarget);

    // Whatever the kind holds, hidden or not.
    boost::shared_ptr<Photo> targetPhoto() const;
    boost::shared_ptr<User> targetUser() const;
    boost::shared_ptr<Comment> targetComment() const;

    void setPhotoImpl(const boost::shared_ptr<Photo>& photo) override;
    void setUserImpl(const boost::shared_ptr<User>& user) override;
    void setCommentImpl(const boost::shared_ptr<Comment>& comment) override;
    boost::shared_ptr<Photo> photoImpl() const override;
    boost::shared_ptr<User> userImpl() const override;
    boost::shared_ptr<Comment> commentImpl() const override;

private:
    const unsigned settable_;
    const unsigned hidden_;
    mutable std::mutex targetLock_;
    Targets targets_;
};

} // namespace instagramcommunity
} // namespace velquor
