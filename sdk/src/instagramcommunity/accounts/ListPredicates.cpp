/*
 * Answers whether a user, a post's owner or a bare user id is on an account's black list or
 * unfollow list. The public functions only pick a list; the two predicateListHolds overloads do
 * the test, and predicateListOf finds the list through the account's context. Nothing is cached
 * here, so the context is looked up again on each test. An absent core, account, context or list
 * gives false, so false can also mean that there was no list to ask.
 */
#include <velquor/instagramcommunity/accounts/ListPredicates.h>

#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

enum class PredicateList
{
    Black,
    Unfollow
};

// Held for the length of one test: the context may go meanwhile.
boost::shared_ptr<UsersListInternal> predicateListOf(const WorkerServices& core,
                                                     const boost::shared_ptr<const Account>& account,
                                                     PredicateList which)
{
    if (!account)
        return boost::shared_ptr<UsersListInternal>();
    const boost::shared_ptr<AccountContext> context = core.accountContext(account).lock();
    if (!context)
        return boost::shared_ptr<UsersListInternal>();
    // Every value other than Black selects the unfollow list, so a new enumerator needs its own
    // branch here.
    return which == PredicateList::Black ? context->blackList() : context->unfollowList();
}

// Either user or post may be null, but with both null there is nothing to look for. The tests stop
// at the first hit: the given user, then the post's owner id, then the post's owner record.
bool predicateListHolds(const boost::shared_ptr<WorkerServices>& core,
                        const boost::shared_ptr<const Account>& account, PredicateList which,
                        const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& post)
{
    if (!core || (!user && !post))
        return false;
    const boost::shared_ptr<UsersListInternal> list = predicateListOf(*core, account, which);
    if (!list)
        return false;
    if (list->check(user))
        return true;
    if (!post)
        return false;
    // The owner record may know an id the post's own description lacks.
    return list->check(post->userId()) || list->check(post->user());
}

bool predicateListHolds(const WorkerServices& core, const boost::shared_ptr<const Account>& account,
                        PredicateList which, const std::string& userId)
{
    // An empty id is answered before any list is looked up, so it cannot match.
    if (userId.empty())
        return false;
    const boost::shared_ptr<UsersListInternal> list = predicateListOf(core, account, which);
    return list && list->check(userId);
}

} // namespace

bool isBlacklisted(const boost::shared_ptr<WorkerServices>& core,
                   const boost::shared_ptr<const Account>& account, const boost::shared_ptr<User>& user,
                   const boost::shared_ptr<Photo>& post)
{
    return predicateListHolds(core, account, PredicateList::Black, user, post);
}

bool isUnfollowlisted(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<const Account>& account, const boost::shared_ptr<User>& user,
                      const boost::shared_ptr<Photo>& post)
{
    return predicateListHolds(core, account, PredicateList::Unfollow, user, post);
}

// Takes the core by reference, so unlike the user and post form it has no null core to answer for.
bool isBlacklisted(const WorkerServices& core, const boost::shared_ptr<const Account>& account,
                   const std::string& userId)
{
    return predicateListHolds(core, account, PredicateList::Black, userId);
}

bool isUnfollowlisted(const WorkerServices& core, const boost::shared_ptr<const Account>& account,
                      const std::string& userId)
{
    return predicateListHolds(core, account, PredicateList::Unfollow, userId);
}

} // namespace instagramcommunity
} // namespace velquor
