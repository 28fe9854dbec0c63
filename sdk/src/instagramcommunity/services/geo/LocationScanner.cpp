/*
 * Drives a region scan as a small state machine and reports the places found after each query. run
 * posts the first step to the executor; sequence picks a point, starts a query and returns, and
 * the query's continuation enters sequence again to report, cut the region and choose the next
 * point. The current step is kept in the scan object, so resetting the scan also resets the
 * machine.
 */
#include "velquor/instagramcommunity/services/geo/LocationScanner.h"

#include <boost/bind/bind.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Place.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

enum ScanStep : int
{
    ScanStart = 0,
    ScanWaiting = 1,
    ScanFinished = -1,
};

} // namespace

// Holds the scanner weakly, since the scanner holds the token and two strong references would keep
// both alive for ever.
class LocationScanner::Token : public CancellationToken
{
public:
    explicit Token(const boost::weak_ptr<LocationScanner>& scanner) : scanner_(scanner) {}
    bool expired() const override { return scanner_.expired(); }

private:
    boost::weak_ptr<LocationScanner> scanner_;
};

boost::shared_ptr<Place> placeFromVenue(const Venue& venue, const instagram::SiteAddress& site)
{
    instagram::PlaceDescription description;
    description.type = 0;
    description.name = venue.name;
    description.address = venue.address;
    description.lat = venue.lat;
    description.lng = venue.lng;
    description.facebookPlaceId = venue.external_id;
    description.id = venue.external_id;
    return Place::create(description, site);
}

LocationScanner::LocationScanner(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const GeoBoundary& region)
    : scan_(core, account, region)
{
}

boost::shared_ptr<LocationScanner> LocationScanner::create(const boost::shared_ptr<WorkerServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const GeoBoundary& region)
{
    const boost::shared_ptr<LocationScanner> scanner(new LocationScanner(core, account, region));
    // Set after construction because the token's weak pointer needs a shared_ptr that already owns
    // the scanner.
    scanner->token_ = boost::make_shared<Token>(scanner);
    return scanner;
}

boost::shared_ptr<CancellationToken> LocationScanner::run(Callback&& callback)
{
    const boost::shared_ptr<WorkerServices> core = scan_.core();
    // With the core gone the callback is neither stored nor called, yet the caller still gets a
    // token.
    if (core)
    {
        callback_ = std::move(callback);
        core->executor().runAsync(boost::bind(&LocationScanner::sequence_noexcept, shared_from_this()));
    }
    return token_;
}

void LocationScanner::sequence()
{
    if (!scan_.core())
        return;
    int& step = scan_.coroutine();
    if (step == ScanWaiting)
    {
        if (scan_.error())
        {
            step = ScanFinished;
            handler(true);
            return;
        }
        // Reported before update, so the progress passed along doesn't yet count the cut made for
        // this reply.
        handler(false);
        // Checked right after the callback, which may itself have cancelled. The closing call then
        // carries no places, 100 and done.
        if (token_->cancelled())
        {
            step = ScanFinished;
            if (callback_)
                callback_(std::vector<boost::shared_ptr<Place>>(), 100, true);
            return;
        }
        scan_.update();
        step = ScanStart;
    }
    if (step != ScanStart)
        return;
    if (!scan_.next())
    {
        step = ScanFinished;
        handler(true);
        return;
    }
    // Must be set before the query, whose continuation can run at once. The bound shared pointer
    // keeps the scanner alive until the reply, as queryImpl captures a bare this.
    step = ScanWaiting;
    scan_.query(boost::bind(&LocationScanner::sequence_noexcept, shared_from_this()));
}

void LocationScanner::sequence_noexcept()
{
    try
    {
        sequence();
    }
    catch (...)
    {
        const boost::shared_ptr<WorkerServices> core = scan_.core();
        if (!core)
            return;
        core->log()->write(LogLevel::Warning, boost::format("LocationScanner::step exception %1%") %
                                                  boost::current_exception_diagnostic_information());
        // Marked finished first, so a late continuation finds nothing to do.
        scan_.coroutine() = ScanFinished;
        handler(true);
    }
}

void LocationScanner::handler(bool done)
{
    std::vector<boost::shared_ptr<Place>> places;
    const boost::shared_ptr<WorkerServices> core = scan_.core();
    const instagram::SiteAddress site = core ? core->options().site : instagram::SiteAddress::defaults();
    for (const Venue& venue : scan_.venues())
        places.push_back(placeFromVenue(venue, site));
    if (callback_)
        callback_(places, scan_.progress(), done);
}

} // namespace instagramcommunity
} // namespace velquor
