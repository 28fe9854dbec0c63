/*
 * Goes through a list of user names and reports one per request, with either the refreshed user or
 * a null result. index_ is the position in the list and point_ tells whether the name there has
 * already been taken up, so a request moves on just when it has. A request after the last name
 * gives the finished report, and later ones are refused. A caller must wait for a report before
 * asking again, because the index moves even if a lookup is still running.
 */
#include <velquor/instagramcommunity/services/search/GetUsersListAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include <boost/lexical_cast.hpp>

#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

// Names the position in saved states; with another key, states saved earlier would no longer give
// their position.
const char* const GetUsersListAsync::kIndexKey = "search.users.index";

boost::shared_ptr<GetUsersListAsync> GetUsersListAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                                               const boost::shared_ptr<Account>& account,
                                                               const std::vector<std::string>& names,
                                                               const KeyValueMap& state)
{
    return velquor::details::makeShared<GetUsersListAsync>(core, account, names, state);
}

GetUsersListAsync::GetUsersListAsync(const boost::shared_ptr<WorkerServices>& core,
                                     const boost::shared_ptr<Account>& account,
                                     const std::vector<std::string>& names, const KeyValueMap& state)
    : core_(core), account_(account), names_(names)
{
    // Without a saved position index_ keeps its initial value. Text that is not a number makes
    // lexical_cast throw, so the object is not created.
    const std::string index = state.get(kIndexKey);
    if (!index.empty())
        index_ = boost::lexical_cast<std::uint32_t>(index);
}

GetUsersListAsync::~GetUsersListAsync() = default;

void GetUsersListAsync::restartImpl()
{
    point_ = Start;
}

bool GetUsersListAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || point_ == Ended)
        return false;
    const boost::shared_ptr<GetUsersListAsync> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

void GetUsersListAsync::writeStateImpl(KeyValueMap& state) const
{
    // The index moves at the start of the next request, so a state saved after the first name's
    // report still holds 0.
    state.set(kIndexKey, std::to_string(index_));
}

void GetUsersListAsync::applySettingsImpl(const KeyValueMap&) {}

// With two names, the first request takes index 0, the second index 1, and the third raises it to
// 2 and reports the end.
void GetUsersListAsync::process(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || point_ == Ended)
        return;
    if (point_ == Delivered)
        ++index_;
    // Also covers an empty list and a restored position beyond the end of a list that is now
    // shorter.
    if (index_ >= names_.size())
    {
        point_ = Ended;
        if (callback)
            callback(nullptr, boost::system::error_code(), true);
        return;
    }
    // Marked before the outcome is known, so a name that fails is passed over by the next request
    // instead of being tried again.
    point_ = Delivered;
    const std::string& name = names_[index_];
    // A name that could not stand in an address is told as not found
    // without asking the site.
    if (!isValidUserName(name))
    {
        // Posted rather than called directly, so the caller is not entered again from within
        // process(). The report is not marked finished: one bad name does not end the list.
        if (callback)
            core->executor().runAsync(
                [callback] { callback(nullptr, make_error_code(error::general::invalid_argument), false); });
        return;
    }
    const boost::shared_ptr<User> user = User::create(UserImpl::create(core, account_, name, std::string()));
    RefreshHelper::Settings settings;
    // Here the user is really updated, since the report depends on the id the refresh fills in.
    settings.update = true;
    settings.retry = false;
    settings.downloadUserThumbnail = false;
    settings.updateOwner = false;
    settings.retryOnTooManyRequests = true;
    const boost::shared_ptr<GetUsersListAsync> self = shared_from_this();
    RefreshHelper::create(core, account_, settings, user,
                          [self, callback, user](const boost::system::error_code& error)
                          {
                              if (!callback)
                                  return;
                              // The id decides, not the error: a user whose id is known is
                              // reported as found even if the refresh ended with an error.
                              // Otherwise the error goes along with a null result.
                              if (!user->userId().empty())
                                  callback(SearchResult::create(user), boost::system::error_code(), false);
                              else
                                  callback(nullptr, error, false);
                          });
}

} // namespace instagramcommunity
} // namespace velquor
