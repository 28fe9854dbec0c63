#pragma once

// Whether an account's black list or unfollow list holds a user, or a
// post's owner: the one test the searches, the comment reader and the
// actions share. Each answers false for a null engine, an account without a
// live context, a null user or post, and an empty id.

#include <string>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class Photo;
class User;

// The user, or the post's owner: by the post's owner id and by its owner
// record.
bool isBlacklisted(const boost::shared_ptr<WorkerServices>& core,
                   const boost::shared_ptr<const Account>& account, const boost::shared_ptr<User>& user,
                   const boost::shared_ptr<Photo>& post);
bool isUnfollowlisted(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<const Account>& account, const boost::shared_ptr<User>& user,
                      const boost::shared_ptr<Photo>& post);

// By Instagram id, for readers that hold only the id of a reply.
bool isBlacklisted(const WorkerServices& core, const boost::shared_ptr<const Account>& account,
                   const std::string& userId);
bool isUnfollowlisted(const WorkerServices& core, const boost::shared_ptr<const Account>& account,
                      const std::string& userId);

} // namespace instagramcommunity
} // namespace velquor
