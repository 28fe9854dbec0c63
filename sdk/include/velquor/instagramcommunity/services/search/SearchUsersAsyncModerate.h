#pragma once

// The user source behind the pacing stage: a transient failure of the site
// is retried with growing delays instead of reaching the consumer; results
// are passed on after the caller's pause (none when it is zero).

#include <chrono>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncModerate.h>

namespace velquor
{
namespace instagramcommunity
{

class SearchUsersAsyncModerate : public SearchAsyncModerate
{
public:
    // Both forms build the source with SearchUsersAsync::create's arguments;
    // its failures (a bad option value) leave create.
    static boost::shared_ptr<SearchUsersAsyncModerate> create(const boost::shared_ptr<WorkerServices>& core,
                                                              const boost::shared_ptr<Account>& account,
                                                              const std::string& query, bool checkActivity,
                                                              const KeyValueMap& state,
                                                              std::chrono::nanoseconds pause);
    static boost::shared_ptr<SearchUsersAsyncModerate>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& query, bool checkActivity, const KeyValueMap& options, const KeyValueMap& state,
           std::chrono::nanoseconds pause);
    ~SearchUsersAsyncModerate() override;

protected:
    SearchUsersAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account,
                             const boost::shared_ptr<SearchAsyncBase>& inner, std::chrono::nanoseconds pause);
};

} // namespace instagramcommunity
} // namespace velquor
