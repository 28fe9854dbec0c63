/*
 * Merges several searches into one stream of results: hashtag searches, place searches, or a
 * region search that discovers places and gives each new one its own search. create builds the
 * list of workers from the parameters or from a saved state. At each step process picks the next
 * unfinished worker in turn and steps it; the report comes back through onWorker, which filters
 * it, adds newly found places as workers and informs the caller. The search ends when no worker is
 * left unfinished or when an error is passed on as final.
 */
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync3.h>

#include "../../../details/MakeSharedHelper.h"

#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

#include <nlohmann/json.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/ZqString.h>
#include <velquor/base64.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/SearchLocationsAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/json/NlohmannJson.h>

#include "services/details/AsciiText.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kMergedCategory = "SearchPhotosAsync3";
const int kClassVersion = 1;

std::string mergedBase64(const std::string& text)
{
    return utils::base64_encode(reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<unsigned int>(text.size()));
}

[[noreturn]] void invalidMerged(const char* what)
{
    BOOST_THROW_EXCEPTION(std::logic_error(what));
}

} // namespace

struct SearchPhotosAsync3::Impl
{
    // One merged search. Its kind shows in which of hashtag, location.id and region is set.
    // dynamic marks a place found during the search, as opposed to one given by the caller.
    struct Worker
    {
        boost::shared_ptr<SearchAsyncBase> search;
        instagram::SimpleLocation location;
        std::string hashtag;
        bool finished = false;
        bool dynamic = false;
        bool region = false;
    };

    // Start makes process begin at the first worker, WorkerStep makes it advance to the next, and
    // Ended makes it do nothing until a restart.
    enum Point
    {
        Start,
        WorkerStep,
        Ended,
    };

    // Held weakly, so this object keeps neither the services nor the account alive by itself; each
    // use has to lock them.
    boost::weak_ptr<WorkerServices> core;
    boost::weak_ptr<Account> account;
    std::vector<std::string> hashtags;
    // The same tags as hashtags, converted once for the comparison in check.
    std::vector<std::wstring> wideHashtags;
    std::vector<instagram::SimpleLocation> locations;
    GeoBoundary boundary;
    std::chrono::system_clock::time_point dateLimit;
    Point point = Start;
    std::vector<Worker> workers;
    std::size_t current = 0;
    int mode = 0; // 1 places, 2 hashtags

    boost::shared_ptr<WorkerServices> lockedCore() const { return core.lock(); }

    // Passes no hashtags to the place search: next to places they are a filter, which check
    // applies to the results.
    Worker placeWorker(const instagram::SimpleLocation& location, const KeyValueMap& state,
                       bool dynamic) const
    {
        Worker worker;
        worker.search = SearchPhotosAsyncModerate::create(core.lock(), account.lock(), std::string(),
                                                          std::string(), location, dateLimit, state);
        worker.location = location;
        worker.dynamic = dynamic;
        return worker;
    }

    Worker hashtagWorker(const std::string& hashtag, const KeyValueMap& state) const
    {
        Worker worker;
        worker.search = SearchPhotosAsyncModerate::create(core.lock(), account.lock(), std::string(), hashtag,
                                                          instagram::SimpleLocation(), dateLimit, state);
        worker.hashtag = hashtag;
        return worker;
    }

    Worker regionWorker(const KeyValueMap& state) const
    {
        Worker worker;
        worker.search = SearchLocationsAsync::create(core.lock(), account.lock(), boundary, state);
        worker.region = true;
        return worker;
    }

    // Chooses the workers for a fresh search. A region and places may be combined; hashtags become
    // workers when neither is given and otherwise just filter. Places 1 and 2 with tag "cat" give
    // two place workers whose photos must be tagged "cat". With no criterion it throws, and the
    // exception leaves create.
    void createFromParams()
    {
        if (!boundary.isEmpty())
        {
            workers.push_back(regionWorker(KeyValueMap()));
            mode = 1;
        }
        if (!locations.empty())
        {
            for (const instagram::SimpleLocation& location : locations)
                workers.push_back(placeWorker(location, KeyValueMap(), false));
            mode = 1;
        }
        else if (!hashtags.empty() && boundary.isEmpty())
        {
            for (const std::string& hashtag : hashtags)
                workers.push_back(hashtagWorker(hashtag, KeyValueMap()));
            mode = 2;
        }
        else if (boundary.isEmpty())
            invalidMerged("invalid search criteria");
    }

    // A state without a version reads as 0. An unknown version is logged and leaves the list of
    // workers empty, so the first step reports the end of the search.
    void deserialize(const KeyValueMap& state)
    {
        if (state.empty())
        {
            createFromParams();
            return;
        }
        const int version = state.getValueOr("version", 0);
        if (version == 0)
            deserialize0(state);
        else if (version == 1)
            deserialize1(state);
        else if (const boost::shared_ptr<WorkerServices> engine = core.lock())
            engine->log()->write(LogLevel::Info, kMergedCategory,
                                 boost::format("SearchPhotosAsync3: unsupported version - {%1%}") % version);
    }

    // Reads keys such as "worker_3", whose values hold a worker's state but not what it searches
    // for. That comes from the parameters, so they must be passed in the same order as when the
    // state was saved.
    void deserialize0(const KeyValueMap& state)
    {
        std::vector<std::pair<int, std::string>> stored;
        const std::string prefix = "worker_";
        for (const auto& entry : state)
        {
            if (entry.first.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string::size_type end = prefix.size();
            while (end < entry.first.size() && entry.first[end] >= '0' && entry.first[end] <= '9')
                ++end;
            // "worker_12x" counts as 12, while a key with no digits after the prefix makes
            // lexical_cast throw.
            const int n = boost::lexical_cast<int>(entry.first.substr(prefix.size(), end - prefix.size()));
            stored.emplace_back(n, utils::base64_decode(entry.second));
        }
        // Sorted by number, because as text "worker_10" comes before "worker_2".
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // k is the rank after sorting, not the stored number: with worker_0 and worker_4, the
        // second search gets the state of worker_4. Searches beyond the stored states get an empty
        // one.
        auto stateOf = [&stored](std::size_t k)
        { return k < stored.size() ? jsonToKeyValue(stored[k].second) : KeyValueMap(); };
        if (!locations.empty())
        {
            for (std::size_t k = 0; k < locations.size(); ++k)
                workers.push_back(placeWorker(locations[k], stateOf(k), false));
            mode = 1;
        }
        else if (!hashtags.empty())
        {
            for (std::size_t k = 0; k < hashtags.size(); ++k)
                workers.push_back(hashtagWorker(hashtags[k], stateOf(k)));
            mode = 2;
        }
        else
            invalidMerged("invalid search criteria");
    }

    // Tells the keys of worker records, "0", "1" and so on, from others such as "version".
    static bool isInteger(const std::string& text)
    {
        try
        {
            boost::lexical_cast<long long>(text);
            return true;
        }
        catch (const boost::bad_lexical_cast&)
        {
            return false;
        }
    }

    // Rebuilds the workers from the records rather than the parameters, so places found by a
    // region search come back too. Whether a worker had finished is not stored, so a restored one
    // is stepped again. One malformed record makes the whole call throw.
    void deserialize1(const KeyValueMap& state)
    {
        // Decided from the parameters before the loop, where a stored region would change
        // boundary.
        mode = locations.empty() && boundary.isEmpty() ? 2 : 1;
        for (const auto& entry : state)
        {
            if (!isInteger(entry.first))
                continue;
            const std::string text = utils::base64_decode(entry.second);
            velquor::json::checkDepth(text);
            const nlohmann::json record = nlohmann::json::parse(text);
            if (!record.is_object())
                invalidMerged("invalid worker data");
            const auto type = record.find("type");
            const auto stored = record.find("state");
            if (type == record.end() || !type->is_string() || stored == record.end() || !stored->is_string())
                invalidMerged("invalid worker data");
            // The state is wrapped twice: base64 of JSON inside a record that is itself base64 of
            // JSON.
            const KeyValueMap workerState = jsonToKeyValue(utils::base64_decode(stored->get<std::string>()));
            const std::string kind = type->get<std::string>();
            if (stage::asciiIEquals(kind, "photo"))
            {
                const auto tag = record.find("tag");
                const auto location = record.find("location");
                if (tag != record.end() && tag->is_string())
                    workers.push_back(hashtagWorker(tag->get<std::string>(), workerState));
                else if (location != record.end() && location->is_object())
                {
                    const auto id = location->find("id");
                    const auto name = location->find("name");
                    if (id == location->end() || !id->is_string() || name == location->end() ||
                        !name->is_string())
                        invalidMerged("invalid worker data");
                    instagram::SimpleLocation place;
                    place.id = id->get<std::string>();
                    place.name = name->get<std::string>();
                    // A record without the flag counts as a place given by the caller, so
                    // restartImpl keeps its worker.
                    const auto dynamic = record.find("dynamic");
                    workers.push_back(placeWorker(place, workerState,
                                                  dynamic != record.end() && dynamic->is_boolean() &&
                                                      dynamic->get<bool>()));
                }
                else
                    invalidMerged("invalid worker data");
            }
            else if (stage::asciiIEquals(kind, "location"))
            {
                const auto stored = record.find("boundary");
                if (stored == record.end() || !stored->is_string())
                    invalidMerged("invalid worker data");
                // Has to come first, as regionWorker builds its search from this member. The
                // stored region replaces the one passed to create.
                boundary.set(utils::base64_decode(stored->get<std::string>()));
                workers.push_back(regionWorker(workerState));
            }
            else
                invalidMerged("invalid worker type");
        }
    }

    // Writes one record per worker, keyed by position, in the form deserialize1 reads. A hashtag
    // worker "cat" in first place becomes key "0" with type "photo", tag "cat" and its state.
    void serialize(KeyValueMap& state) const
    {
        state.set("version", std::to_string(kClassVersion));
        std::string wkt;
        for (std::size_t p = 0; p < workers.size(); ++p)
        {
            const Worker& worker = workers[p];
            // Members in ascending order, as the library keeps them.
            nlohmann::json record;
            // "location" stands for the region search, which yields places. Place and hashtag
            // workers are both "photo" and are told apart by their other members.
            record["type"] = worker.region ? "location" : "photo";
            if (!worker.hashtag.empty())
                record["tag"] = worker.hashtag;
            else if (!worker.location.id.empty())
            {
                record["location"] = {{"id", worker.location.id}, {"name", worker.location.name}};
                record["dynamic"] = worker.dynamic;
            }
            else
            {
                if (wkt.empty())
                {
                    std::ostringstream out;
                    // The classic locale keeps the decimal separator a dot whatever the global
                    // locale is. Twenty digits are more than the 17 a double needs to be read back
                    // unchanged.
                    out.imbue(std::locale::classic());
                    out.precision(20);
                    out << boundary;
                    wkt = mergedBase64(out.str());
                }
                record["boundary"] = wkt;
            }
            KeyValueMap own;
            if (worker.search)
                worker.search->writeState(own);
            record["state"] = mergedBase64(keyValueToJson(own));
            state.set(std::to_string(p), mergedBase64(record.dump()));
        }
    }

    // Mode 2 needs no check, as the tag was the query. In mode 1 the result must hold a photo and,
    // if tags were given, its title must carry one of them. The comparison here is exact, so "Cat"
    // does not match "cat".
    bool check(const boost::shared_ptr<SearchResult>& result) const
    {
        if (mode != 1)
            return true;
        const boost::shared_ptr<Photo> photo = result->photo();
        if (!photo)
            return false;
        if (wideHashtags.empty())
            return true;
        for (const std::wstring& tag : instagram::extractTags(photo->title()))
            for (const std::wstring& wanted : wideHashtags)
                if (tag == wanted)
                    return true;
        return false;
    }
};

// The constructor stores the criteria, then deserialize turns them or the state into workers. Its
// exceptions reach the caller, who then gets no search.
boost::shared_ptr<SearchPhotosAsync3> SearchPhotosAsync3::create(
    const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
    const std::vector<std::string>& hashtags, const std::vector<LocationStruct>& locations,
    const GeoBoundary& within, std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state)
{
    const auto search = velquor::details::makeShared<SearchPhotosAsync3>(core, account, hashtags, locations,
                                                                         within, dateLimit);
    search->impl_->deserialize(state);
    return search;
}

// Empty hashtags and places without an id are dropped, since an empty string in a worker means
// that it is of another kind.
SearchPhotosAsync3::SearchPhotosAsync3(const boost::shared_ptr<WorkerServices>& core,
                                       const boost::shared_ptr<Account>& account,
                                       const std::vector<std::string>& hashtags,
                                       const std::vector<LocationStruct>& locations,
                                       const GeoBoundary& within,
                                       std::chrono::system_clock::time_point dateLimit)
    : impl_(std::make_unique<Impl>())
{
    impl_->core = core;
    impl_->account = account;
    for (const std::string& hashtag : hashtags)
        if (!hashtag.empty())
        {
            impl_->hashtags.push_back(hashtag);
            impl_->wideHashtags.push_back(utf8_to_utf16(hashtag));
        }
    for (const LocationStruct& location : locations)
        if (!location.id.empty())
        {
            instagram::SimpleLocation place;
            place.id = location.id;
            place.name = location.text;
            impl_->locations.push_back(place);
        }
    impl_->boundary = within;
    impl_->dateLimit = dateLimit;
}

SearchPhotosAsync3::~SearchPhotosAsync3() = default;

// Returns copies, so the result stays usable when later steps add workers or a restart drops some.
std::vector<SearchPhotosAsync3::WorkerInfo> SearchPhotosAsync3::workers() const
{
    std::vector<WorkerInfo> out;
    for (const Impl::Worker& worker : impl_->workers)
    {
        WorkerInfo info;
        info.kind = !worker.hashtag.empty()       ? WorkerInfo::Hashtag
                    : !worker.location.id.empty() ? WorkerInfo::Place
                                                  : WorkerInfo::Region;
        info.hashtag = worker.hashtag;
        info.placeId = worker.location.id;
        info.placeName = worker.location.name;
        info.dynamic = worker.dynamic;
        info.finished = worker.finished;
        out.push_back(info);
    }
    return out;
}

// Dynamic workers are dropped because the restarted region search can find their places again. The
// others start over, and Start sends process back to the first of them.
void SearchPhotosAsync3::restartImpl()
{
    impl_->point = Impl::Start;
    std::vector<Impl::Worker> kept;
    for (Impl::Worker& worker : impl_->workers)
        if (!worker.dynamic)
        {
            worker.finished = false;
            if (worker.search)
                worker.search->restart();
            kept.push_back(worker);
        }
    impl_->workers.swap(kept);
}

// Returns false when no step was queued, in which case the callback is not called. Otherwise the
// step runs as a task that owns the search.
bool SearchPhotosAsync3::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = impl_->core.lock();
    if (!core || impl_->point == Impl::Ended)
        return false;
    const boost::shared_ptr<SearchPhotosAsync3> self = shared_from_this();
    core->executor().runAsync(
        [self, callback]
        {
            // The caller is waiting for a report, so an exception is turned into a final one.
            // Ended is set before the callback, so a call made from there finds the search already
            // over.
            try
            {
                self->process(callback);
            }
            catch (...)
            {
                const boost::shared_ptr<WorkerServices> core = self->impl_->core.lock();
                if (!core)
                    return;
                core->log()->write(LogLevel::Warning, kMergedCategory,
                                   boost::format("SearchPhotosAsync3::performStep exception %1%") %
                                       boost::current_exception_diagnostic_information());
                self->impl_->point = Impl::Ended;
                if (callback)
                    callback(SearchResult::create(), make_error_code(error::general::unexpected), true);
            }
        });
    return true;
}

void SearchPhotosAsync3::writeStateImpl(KeyValueMap& state) const
{
    impl_->serialize(state);
}

void SearchPhotosAsync3::applySettingsImpl(const KeyValueMap& settings)
{
    for (const Impl::Worker& worker : impl_->workers)
        if (worker.search)
            worker.search->applySettings(settings);
}

void SearchPhotosAsync3::process(const Callback& callback)
{
    Impl& impl = *impl_;
    if (impl.point == Impl::Ended)
        return;
    const boost::shared_ptr<WorkerServices> core = impl.core.lock();
    if (!core)
        return;
    const boost::shared_ptr<Account> account = impl.account.lock();
    if (account && core->accountDisposing(account))
    {
        if (callback)
            callback(SearchResult::create(), make_error_code(error::general::account_removed), true);
        return;
    }
    // The workers take turns, one step each. current stays put until the next step, since onWorker
    // uses it to know whose report it has.
    if (impl.point == Impl::Start)
        impl.current = 0;
    else
        ++impl.current;
    // Looks for an unfinished worker from current to the end, then once more from the front. With
    // three workers, current at 3 and worker 0 unfinished, the second pass picks 0.
    for (bool wrapped = false;;)
    {
        while (impl.current < impl.workers.size() && impl.workers[impl.current].finished)
            ++impl.current;
        if (impl.current < impl.workers.size())
        {
            impl.point = Impl::WorkerStep;
            // Weak: a worker may keep its last callback, and this search owns
            // its workers; whoever drives the search keeps it alive.
            const boost::weak_ptr<SearchPhotosAsync3> weak = shared_from_this();
            // Kept by the call: the step's report may restart or drop workers.
            const boost::shared_ptr<SearchAsyncBase> search = impl.workers[impl.current].search;
            search->continueProcess(
                [weak, callback](const boost::shared_ptr<SearchResult>& result,
                                 const boost::system::error_code& error, bool finished)
                {
                    if (const boost::shared_ptr<SearchPhotosAsync3> self = weak.lock())
                        self->onWorker(callback, result, error, finished);
                });
            return;
        }
        bool unfinished = false;
        for (const Impl::Worker& worker : impl.workers)
            unfinished = unfinished || !worker.finished;
        if (!unfinished || wrapped)
            break;
        impl.current = 0;
        wrapped = true;
    }
    // Set before the callback is queued, so a further request made in the meantime is refused. An
    // empty search, or one whose workers have all finished, ends here without an error.
    impl.point = Impl::Ended;
    if (callback)
        core->executor().runAsync([callback]
                                  { callback(SearchResult::create(), boost::system::error_code(), true); });
}

// Handles the report of the worker at current. New workers go to the end of the list, so the index
// keeps its meaning. A callback may restart the search and replace the list, so each path finishes
// its changes before calling it.
void SearchPhotosAsync3::onWorker(const Callback& callback, const boost::shared_ptr<SearchResult>& result,
                                  const boost::system::error_code& error, bool finished)
{
    Impl& impl = *impl_;
    if (impl.current >= impl.workers.size())
        return;
    if (error)
    {
        // A 404 ends this worker and lets the others go on. The category is compared too, since
        // the same number may mean something else in another one. Any other error ends the whole
        // search, even if the worker reported it with finished false.
        if (error.category() == http::get_http_error_category() && error.value() == 404)
        {
            impl.workers[impl.current].finished = true;
            if (callback)
                callback(SearchResult::create(), boost::system::error_code(), false);
            return;
        }
        // Passed on as the end of the whole search, after which it takes no
        // more steps.
        impl.point = Impl::Ended;
        if (callback)
            callback(result, error, true);
        return;
    }
    if (result && result->place())
    {
        const boost::shared_ptr<Place> place = result->place();
        bool known = false;
        // With workers for places 5 and 7, a found 7 gets no second worker. A place with an empty
        // id is skipped as well, because it equals the region worker's empty location.id.
        for (const Impl::Worker& worker : impl.workers)
            known = known || worker.location.id == place->id();
        if (!known)
        {
            instagram::SimpleLocation location;
            location.id = place->id();
            location.name = place->name();
            impl.workers.push_back(impl.placeWorker(location, KeyValueMap(), true));
        }
        // The place itself is not passed on; the empty report tells the caller that the step is
        // done.
        if (callback)
            callback(SearchResult::create(), boost::system::error_code(), false);
        return;
    }
    // One worker's end is recorded but not passed on as the end of the search; process announces
    // that when no unfinished worker is left.
    impl.workers[impl.current].finished = finished;
    if (!callback)
        return;
    // A refused photo still produces an empty report, because the caller needs an answer to this
    // step before asking for the next.
    if (result && !result->empty() && impl.check(result))
        callback(result, boost::system::error_code(), false);
    else
        callback(SearchResult::create(), boost::system::error_code(), false);
}

} // namespace instagramcommunity
} // namespace velquor
