/*
 * Walks a region scan and reports the places it finds one at a time, one for each request of the
 * caller. The step of this state machine is kept in the scan's coroutine number: the start step
 * sends a query, the waiting step turns the answer into results, and the handing-out step gives
 * the next result. When the results are used up the scan is updated and the cycle starts over,
 * until the scan has nothing next or an error ends the run. Posted calls and query callbacks hold
 * a shared pointer to this object, which keeps it alive until they have run.
 */
#include "velquor/instagramcommunity/services/geo/SearchLocationsAsync.h"

#include <boost/bind/bind.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>

#include "../../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Plain int values, because the step is written through the int reference that scan_.coroutine()
// returns.
enum SearchStep : int
{
    SearchStart = 0,
    SearchWaiting = 1,
    SearchHandingOut = 2,
    SearchFinished = -1,
};

} // namespace

boost::shared_ptr<SearchLocationsAsync>
SearchLocationsAsync::create(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account, const GeoBoundary& region,
                             const KeyValueMap& state)
{
    const auto stage = velquor::details::makeShared<SearchLocationsAsync>(core, account, region);
    if (!state.empty())
        stage->scan_.deserialize(state);
    return stage;
}

SearchLocationsAsync::SearchLocationsAsync(const boost::shared_ptr<WorkerServices>& core,
                                           const boost::shared_ptr<Account>& account,
                                           const GeoBoundary& region)
    : scan_(core, account, region)
{
}

SearchLocationsAsync::~SearchLocationsAsync() = default;

void SearchLocationsAsync::restartImpl()
{
    scan_.reset();
    results_.clear();
    cursor_ = 0;
}

bool SearchLocationsAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = scan_.core();
    // A scan that ended answers nothing more: telling the caller keeps it
    // from waiting for a report that never comes.
    if (!core || scan_.coroutine() == SearchFinished)
        return false;
    // Stored before the post, as the posted call reports through callback_ and may run before this
    // method returns.
    callback_ = callback;
    core->executor().runAsync(boost::bind(&SearchLocationsAsync::process_noexcept, shared_from_this()));
    return true;
}

void SearchLocationsAsync::writeStateImpl(KeyValueMap& state) const
{
    // The scan alone is saved; results_ and cursor_ are not, so results fetched but not yet handed
    // out are not in the state.
    scan_.serialize(state);
}

void SearchLocationsAsync::applySettingsImpl(const KeyValueMap&) {}

void SearchLocationsAsync::process()
{
    const boost::shared_ptr<WorkerServices> core = scan_.core();
    if (!core)
        return;
    int& step = scan_.coroutine();
    switch (step)
    {
    case SearchWaiting:
        if (scan_.error())
        {
            logHttpError(core, scan_.url(), scan_.error());
            step = SearchFinished;
            // The run is over: the failure is the last report.
            handler(SearchResult::create(), scan_.error(), true);
            return;
        }
        results_.clear();
        for (const Venue& venue : scan_.venues())
            results_.push_back(SearchResult::create(placeFromVenue(venue, core->options().site)));
        cursor_ = 0;
        handOut();
        return;
    // A new request in this step means the result at cursor_ has been reported, so the cursor
    // moves on first.
    case SearchHandingOut:
        ++cursor_;
        handOut();
        return;
    case SearchStart:
        break;
    default:
        return;
    }
    if (!scan_.next())
    {
        step = SearchFinished;
        handler(SearchResult::create(), boost::system::error_code(), true);
        return;
    }
    // Set before the query goes out, because its completion enters process() again and must find
    // the waiting step.
    step = SearchWaiting;
    scan_.query(boost::bind(&SearchLocationsAsync::process_noexcept, shared_from_this()));
}

// Reports the result at cursor_ or, past the end, moves the scan on and asks again. With two
// results the cursor goes 0, 1, 2, and at 2 the next query starts within the same request. An
// empty answer (0 >= 0) takes that path at once, so the caller gets no report for it.
void SearchLocationsAsync::handOut()
{
    if (cursor_ >= results_.size())
    {
        scan_.update();
        scan_.coroutine() = SearchStart;
        process();
        return;
    }
    scan_.coroutine() = SearchHandingOut;
    const boost::shared_ptr<WorkerServices> core = scan_.core();
    if (core)
        core->executor().runAsync(boost::bind(&SearchLocationsAsync::handler, shared_from_this(),
                                              results_[cursor_], boost::system::error_code(), false));
}

void SearchLocationsAsync::process_noexcept()
{
    try
    {
        process();
    }
    catch (...)
    {
        // Nothing may escape into the executor or the query's callback. The step is set to
        // finished before the last report, so a request made from within that report is refused.
        const boost::shared_ptr<WorkerServices> core = scan_.core();
        if (!core)
            return;
        core->log()->write(LogLevel::Warning,
                           boost::format("SearchLocationsAsync::performStep exception: %1%") %
                               boost::current_exception_diagnostic_information());
        scan_.coroutine() = SearchFinished;
        handler(SearchResult::create(), make_error_code(error::general::unexpected), true);
    }
}

void SearchLocationsAsync::handler(const boost::shared_ptr<SearchResult>& result,
                                   const boost::system::error_code& error, bool done)
{
    if (callback_)
        callback_(result, error, done);
}

} // namespace instagramcommunity
} // namespace velquor
