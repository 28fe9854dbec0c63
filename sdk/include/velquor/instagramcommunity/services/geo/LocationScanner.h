#pragma once

// Runs a location scan step by step for the place picker: the places come in
// batches, one per reply, with a progress percent, and a closing call with
// done = true. Whoever starts it holds a cancellation token; the scanner
// itself lives only while a posted step or a query in flight holds it.

#include <atomic>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/services/geo/LocationScanImpl.h>

namespace velquor
{
namespace instagramcommunity
{

class Place;

// The handle of a long-running engine operation.
class CancellationToken
{
public:
    virtual ~CancellationToken() = default;
    // True once the work it controls no longer exists.
    virtual bool expired() const = 0;

    void cancel() { cancelled_.exchange(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// A place made from a venue of a location search reply.
boost::shared_ptr<Place> placeFromVenue(const Venue& venue, const instagram::SiteAddress& site);

class LocationScanner : public boost::enable_shared_from_this<LocationScanner>
{
public:
    using Callback =
        boost::function<void(const std::vector<boost::shared_ptr<Place>>& places, int progress, bool done)>;

    static boost::shared_ptr<LocationScanner> create(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const GeoBoundary& region);

    // Posts the first step on the engine main thread unless the engine is
    // gone; the token is returned either way.
    boost::shared_ptr<CancellationToken> run(Callback&& callback);

private:
    class Token;
    LocationScanner(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                    const GeoBoundary& region);

    void sequence();
    void sequence_noexcept();
    void handler(bool done);

    LocationScanImpl scan_;
    boost::shared_ptr<Token> token_;
    Callback callback_;
};

} // namespace instagramcommunity
} // namespace velquor
