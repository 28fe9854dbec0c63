#pragma once

// Scheduled posts in the engine database: the post row with its comments,
// each photo's row with its tags, removal and the load of an account's
// posts. None of these throws: a failure is logged with its diagnostic text.

#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class PostImpl;
class PublicationImpl;

class ScheduledPostsDatabaseWorker
{
public:
    // The post row and its comments in one transaction; a new post takes
    // the id of its new row.
    static void UpdatePost(const boost::shared_ptr<WorkerServices>& core, const boost::uuids::uuid& accountId,
                           const boost::shared_ptr<PostImpl>& post);
    // The photo's row and its tags in one transaction, each tagged user
    // written first; a user without id takes the id of its new row.
    static void UpdatePublication(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<PublicationImpl>& publication,
                                  const boost::uuids::uuid& postId);
    // The outcome of one publishing try: the post row and the photo's row
    // in one transaction. Nothing for a post without id.
    static void SaveOutcome(const boost::shared_ptr<WorkerServices>& core,
                            const boost::uuids::uuid& accountId, const boost::shared_ptr<PostImpl>& post,
                            const boost::shared_ptr<PublicationImpl>& publication);
    // The post with its photos, comments and tags, all or nothing. The
    // photo files stay.
    static void RemovePost(const boost::shared_ptr<WorkerServices>& core, const boost::uuids::uuid& postId);
    // The account's posts, earliest posting time first, rebuilt without
    // writing anything. A post that cannot be read is logged and left out.
    static std::vector<boost::shared_ptr<PostImpl>> GetPosts(const boost::shared_ptr<WorkerServices>& core,
                                                             const boost::shared_ptr<Account>& account);
};

} // namespace instagramcommunity
} // namespace velquor
