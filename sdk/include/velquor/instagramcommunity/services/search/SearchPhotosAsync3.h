#pragma once

// Posts of several hashtags, places and a region merged into one stream:
// one paced post source per hashtag or place, plus a place scanner for the
// region whose places each get a post source as they are found. The
// workers take one step each in turn. With places or a region, hashtags
// filter the posts (exact, case-sensitive tags); hashtags alone take every
// post. Each worker's own state is kept in the search's state.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class GeoBoundary;
struct LocationStruct;

class SearchPhotosAsync3 : public boost::enable_shared_from_this<SearchPhotosAsync3>, public SearchAsyncBase
{
public:
    // What a worker is, for those who look at a search from outside.
    struct WorkerInfo
    {
        enum Kind
        {
            Hashtag,
            Place,
            Region,
        };
        Kind kind = Hashtag;
        std::string hashtag;
        std::string placeId;
        std::string placeName;
        bool dynamic = false;
        bool finished = false;
    };

    // Throws std::logic_error for no usable criteria and for stored workers
    // it cannot read, boost::bad_lexical_cast for a stored version or worker
    // number that is not one, the JSON library's errors for broken records.
    static boost::shared_ptr<SearchPhotosAsync3>
    create(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
           const std::vector<std::string>& hashtags, const std::vector<LocationStruct>& locations,
           const GeoBoundary& within, std::chrono::system_clock::time_point dateLimit,
           const KeyValueMap& state);
    ~SearchPhotosAsync3() override;

    std::vector<WorkerInfo> workers() const;

protected:
    SearchPhotosAsync3(const boost::shared_ptr<WorkerServices>& core,
                       const boost::shared_ptr<Account>& account, const std::vector<std::string>& hashtags,
                       const std::vector<LocationStruct>& locations, const GeoBoundary& within,
                       std::chrono::system_clock::time_point dateLimit);

    // The places found in the region are dropped and found again.
    void restartImpl() override;
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    // Reaches the workers there are now, not places found later.
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    struct Impl;
    void process(const Callback& callback);
    void onWorker(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                  const boost::system::error_code& error, bool finished);

    std::unique_ptr<Impl> impl_;
};

} // namespace instagramcommunity
} // namespace velquor
