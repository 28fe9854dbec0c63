#pragma once

// The search stage of a region's places: it scans the region query by
// query and hands out each new place as one result per request. Its scan
// state is the stage's resumable state. Steps run on the engine main thread.

#include <cstddef>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/services/geo/LocationScanImpl.h>

namespace velquor
{
namespace instagramcommunity
{

class SearchLocationsAsync : public SearchAsyncBase,
                             public boost::enable_shared_from_this<SearchLocationsAsync>
{
public:
    // A non-empty state is restored; its read errors pass to the caller.
    static boost::shared_ptr<SearchLocationsAsync> create(const boost::shared_ptr<WorkerServices>& core,
                                                          const boost::shared_ptr<Account>& account,
                                                          const GeoBoundary& region,
                                                          const KeyValueMap& state);
    ~SearchLocationsAsync() override;

protected:
    SearchLocationsAsync(const boost::shared_ptr<WorkerServices>& core,
                         const boost::shared_ptr<Account>& account, const GeoBoundary& region);

    void restartImpl() override;
    // False once the scan ended (region covered, failure) or the engine is gone.
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    void process();
    void process_noexcept();
    void handler(const boost::shared_ptr<SearchResult>& result, const boost::system::error_code& error,
                 bool done);
    void handOut();

    LocationScanImpl scan_;
    Callback callback_;
    std::vector<boost::shared_ptr<SearchResult>> results_;
    std::size_t cursor_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
