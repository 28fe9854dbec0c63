#pragma once
// What is known of the account's relation to a user or to a post's owner:
// followed, requested, private, safelisted. An unknown flag answers false
// both ways.

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Photo;
class User;

// False for null users and posts.
bool isFollowedByMe(const boost::shared_ptr<User>& user);
bool isFollowedByMe(const boost::shared_ptr<Photo>& post);
bool isNotFollowedByMe(const boost::shared_ptr<User>& user);
bool isNotFollowedByMe(const boost::shared_ptr<Photo>& post);
bool isFollowRequested(const boost::shared_ptr<User>& user);
bool isFollowRequested(const boost::shared_ptr<Photo>& post);
bool isFollowNotRequested(const boost::shared_ptr<User>& user);
bool isFollowNotRequested(const boost::shared_ptr<Photo>& post);
bool isFollowedByMe(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post);
bool isFollowRequested(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post);
bool guaranteedImpossibleToInteractWithPost(const boost::shared_ptr<Photo>& post);
bool isSafelisted(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post);
// Equal Instagram ids; an empty id is nobody's.
bool isSelfUser(const boost::shared_ptr<User>& a, const boost::shared_ptr<User>& b);

} // namespace instagramcommunity
} // namespace velquor
