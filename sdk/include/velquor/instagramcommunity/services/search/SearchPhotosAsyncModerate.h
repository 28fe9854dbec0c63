#pragma once

// The post source behind the pacing stage without a pause: a transient
// failure of the site is retried with growing delays instead of reaching
// the consumer; results come as soon as the source has them.

#include <chrono>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncModerate.h>

namespace velquor
{
namespace instagramcommunity
{

class SearchPhotosAsyncModerate : public SearchAsyncModerate
{
public:
    // Both forms build the source with SearchPhotosAsync::create's arguments;
    // its failures (a bad state value) leave create.
    static boost::shared_ptr<SearchPhotosAsyncModerate>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& query, std::chrono::system_clock::time_point dateLimit,
           const KeyValueMap& state);
    static boost::shared_ptr<SearchPhotosAsyncModerate>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& userName, const std::string& hashtagsText,
           const instagram::SimpleLocation& location, std::chrono::system_clock::time_point dateLimit,
           const KeyValueMap& state);
    ~SearchPhotosAsyncModerate() override;

protected:
    SearchPhotosAsyncModerate(const boost::shared_ptr<WorkerServices>& core,
                              const boost::shared_ptr<Account>& account,
                              const boost::shared_ptr<SearchAsyncBase>& inner);
};

} // namespace instagramcommunity
} // namespace velquor
