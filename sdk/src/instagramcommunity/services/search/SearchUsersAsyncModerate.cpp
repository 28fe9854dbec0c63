/*
 * Wraps a SearchUsersAsync in the SearchAsyncModerate base, which receives the given pause. Both
 * ways of creating it first build the inner search from the query and state, then hand it to the
 * wrapper with the same engine and account. No search logic is added here.
 */
#include <velquor/instagramcommunity/services/search/SearchUsersAsyncModerate.h>

#include "../../../details/MakeSharedHelper.h"

#include <velquor/instagramcommunity/services/search/SearchUsersAsync.h>

namespace velquor
{
namespace instagramcommunity
{

// Takes no options, so the inner search has no time window for comments.
boost::shared_ptr<SearchUsersAsyncModerate>
SearchUsersAsyncModerate::create(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const std::string& query,
                                 bool checkActivity, const KeyValueMap& state, std::chrono::nanoseconds pause)
{
    return velquor::details::makeShared<SearchUsersAsyncModerate>(
        core, account, SearchUsersAsync::create(core, account, query, checkActivity, state), pause);
}

boost::shared_ptr<SearchUsersAsyncModerate>
SearchUsersAsyncModerate::create(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const std::string& query,
                                 bool checkActivity, const KeyValueMap& options, const KeyValueMap& state,
                                 std::chrono::nanoseconds pause)
{
    return velquor::details::makeShared<SearchUsersAsyncModerate>(
        core, account, SearchUsersAsync::create(core, account, query, checkActivity, options, state), pause);
}

// The pause goes to the base alone. The inner search is not told of it and takes its own wait
// between pages from its "timeout_page_duration" setting.
SearchUsersAsyncModerate::SearchUsersAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<SearchAsyncBase>& inner,
                                                   std::chrono::nanoseconds pause)
    : SearchAsyncModerate(core, account, inner, pause)
{
}

SearchUsersAsyncModerate::~SearchUsersAsyncModerate() = default;

} // namespace instagramcommunity
} // namespace velquor
