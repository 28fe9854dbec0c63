/*
 * Builds a photo search and wraps it in the SearchAsyncModerate base. Each create overload makes
 * the inner SearchPhotosAsync from its own arguments, then passes it on with the same services and
 * account to the one constructor. The constructor hands all of it to the base, and the class adds
 * no behaviour of its own here.
 */
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>

#include "../../../details/MakeSharedHelper.h"

#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<SearchPhotosAsyncModerate>
SearchPhotosAsyncModerate::create(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<Account>& account, const std::string& query,
                                  std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state)
{
    // The date limit and the state go to the inner search only; the wrapper is built without them.
    return velquor::details::makeShared<SearchPhotosAsyncModerate>(
        core, account, SearchPhotosAsync::create(core, account, query, dateLimit, state));
}

boost::shared_ptr<SearchPhotosAsyncModerate>
SearchPhotosAsyncModerate::create(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<Account>& account, const std::string& userName,
                                  const std::string& hashtagsText, const instagram::SimpleLocation& location,
                                  std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state)
{
    return velquor::details::makeShared<SearchPhotosAsyncModerate>(
        core, account,
        SearchPhotosAsync::create(core, account, userName, hashtagsText, location, dateLimit, state));
}

// The base gets a fixed duration of zero, which callers of create cannot change.
SearchPhotosAsyncModerate::SearchPhotosAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const boost::shared_ptr<SearchAsyncBase>& inner)
    : SearchAsyncModerate(core, account, inner, std::chrono::nanoseconds::zero())
{
}

SearchPhotosAsyncModerate::~SearchPhotosAsyncModerate() = default;

} // namespace instagramcommunity
} // namespace velquor
