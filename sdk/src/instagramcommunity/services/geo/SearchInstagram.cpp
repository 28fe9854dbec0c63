/*
 * Searches Instagram by text for places, users and hashtags. SearchInstagramCore holds the current
 * worker, moves each search to the executor and steps the worker until it reports something other
 * than Ready. The worker, SearchInstagram, first loads the site's root page and draws a rank token
 * in init, then sends the query in performStep, parses the reply in deliver and hands the items to
 * the callbacks. Its two variants supply the request, the parser and the copy used to continue a
 * search. Stopping only sets a flag, which the asynchronous steps check before they report.
 */
#include "velquor/instagramcommunity/services/geo/SearchInstagram.h"

#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/SimpleUrlBuilder.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpUtils.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/services/geo/LocationSearchResponse.h>
#include <velquor/json/JsmpParseJsonResponse.h>
#include <velquor/json/JsonWriter.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Coordinates stay text from here to the request URL, so they are never parsed or rounded again.
// An empty string means the setting was not given.
struct SearchInstagramSettings
{
    std::string query;
    std::string context;
    std::string latitude;
    std::string longitude;
};

// A JSON string's text as the SAX walker hands it (escapes still in):
// decoded, so a query with '"', '\' or '/' goes out as typed.
std::string unescaped(const std::string& raw)
{
    try
    {
        return nlohmann::json::parse("\"" + raw + "\"").get<std::string>();
    }
    catch (const std::exception&)
    {
        // Text that doesn't decode is used as it came, so one odd value doesn't lose the other
        // settings.
        return raw;
    }
}

SearchInstagramSettings parseSearchInstagramSettings(const std::string& text)
{
    SearchInstagramSettings settings;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const jsmn::JsonValue& value)
        {
            // Paths are compared in upper case, so "query" and "Query" both match. Other keys are
            // ignored, and a setting that is absent stays empty; init refuses an empty query.
            const std::string key = boost::algorithm::to_upper_copy(path);
            const std::string v = value.isString ? unescaped(value.text) : value.text;
            if (key == "ROOT.QUERY")
                settings.query = v;
            else if (key == "ROOT.CONTEXT")
                settings.context = v;
            else if (key == "ROOT.LATITUDE")
                settings.latitude = v;
            else if (key == "ROOT.LONGITUDE")
                settings.longitude = v;
        },
        jsmn::ObjectHandler());
    parser.parse(text);
    return settings;
}

// Writes the JSON that parseSearchInstagramSettings reads back in the worker's constructor, so the
// key names here and there must agree.
std::string settingsText(const std::string& query, SearchContext context, const GeoPosition& position)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    {
        // The inner block ends the writer before out.str() is taken, so whatever it writes on
        // destruction is part of the result.
        details::JsonWriter writer(out, true);
        writer.write("query", query);
        writer.write("context", searchContextText(context));
        // Without a valid position both keys are left out, and the worker then sees two empty
        // strings.
        if (position.isValid())
        {
            writer.write("latitude", position.latitude);
            writer.write("longitude", position.longitude);
        }
    }
    return out.str();
}

// Takes the request as prepared for an AJAX POST with an empty body and changes only the verb, so
// the rest of that preparation applies to GET as well.
http::HttpSimpleRequest ajaxGet(const std::string& url, const http::HttpCookies& cookies,
                                const std::string& referer)
{
    http::HttpSimpleRequest request = prepareAjaxPostRequest(url, cookies, referer, std::string());
    request.method = boost::beast::http::verb::get;
    return request;
}

} // namespace

// The text goes into the settings and comes back as the worker's context_, which the top search
// sends as its "context" parameter.
std::string searchContextText(SearchContext context)
{
    switch (context)
    {
    case SearchContext::User:
        return "user";
    case SearchContext::Place:
        return "place";
    case SearchContext::Hashtag:
        return "hashtag";
    case SearchContext::Blended:
        return "blended";
    }
    // Reached only by a value cast from outside the four enumerators.
    return std::string();
}

void SearchTaskBase::stepImpl(const Callback& callback)
{
    // The counter picks init for the first call and performStep for later ones. A failed init
    // still counts as a step, which is why performStep checks ready_ itself.
    if (steps_++ == 0)
        init(callback);
    else
        performStep(callback);
}

// --- worker ------------------------------------------------------------------------------

SearchInstagram::SearchInstagram(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const std::string& settings,
                                 const SearchInstagramCallbacks& callbacks)
    : core_(core), account_(account), callbacks_(callbacks), random_(std::random_device{}())
{
    const SearchInstagramSettings s = parseSearchInstagramSettings(settings);
    context_ = s.context;
    query_ = s.query;
    latitude_ = s.latitude;
    longitude_ = s.longitude;
}

// Written out by hand because three parts can't simply be copied: the stop flag is read with
// load(), the generator gets a fresh seed, and enable_shared_from_this starts empty so that the
// copy belongs to its own shared_ptr. rankToken_ and ready_ do come along, so performStep on a
// copy of a ready worker needs no new init.
SearchInstagram::SearchInstagram(const SearchInstagram& other)
    : SearchInstagramBase(other), boost::enable_shared_from_this<SearchInstagram>(), core_(other.core_),
      account_(other.account_), callbacks_(other.callbacks_), context_(other.context_), query_(other.query_),
      latitude_(other.latitude_), longitude_(other.longitude_), rankToken_(other.rankToken_),
      stopped_(other.stopped_.load()), ready_(other.ready_), random_(std::random_device{}())
{
}

boost::shared_ptr<SearchInstagram> SearchInstagram::create(const boost::shared_ptr<WorkerServices>& core,
                                                           const boost::shared_ptr<Account>& account,
                                                           const std::string& settings, const KeyValueMap&,
                                                           const SearchInstagramCallbacks& callbacks)
{
    // The worker made here is the top search in all cases; the unnamed KeyValueMap has no effect.
    return boost::make_shared<SearchInstagramTopSearch>(core, account, settings, callbacks);
}

boost::shared_ptr<SearchInstagramBase>
SearchInstagram::continueSearch(const std::string& query, const SearchInstagramCallbacks& callbacks)
{
    const boost::shared_ptr<SearchInstagram> copy = clone();
    // The copy keeps the context, coordinates and rank token of this worker and changes only the
    // query and the callbacks. The flag is cleared because this worker may already be stopped.
    // Stopping this worker is left to the caller.
    copy->stopped_ = false;
    copy->callbacks_ = callbacks;
    copy->query_ = query;
    return copy;
}

void SearchInstagram::stop()
{
    // Requests under way are not aborted. Their handlers see the flag and return without calling
    // back, so a stopped search usually ends with no result at all.
    stopped_ = true;
}

void SearchInstagram::init(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
    {
        callback(TaskWorkerResult(TaskWorkerResult::CannotRun));
        return;
    }
    // Refused before any request is made, and reported as CannotRun just like a missing core.
    if (query_.empty())
    {
        core->log()->write(LogLevel::Error, "SearchInstagram::init: invalid query");
        callback(TaskWorkerResult(TaskWorkerResult::CannotRun));
        return;
    }
    const boost::shared_ptr<Account> account = account_.lock();
    // A missing account is not an error: the search goes on with no cookies.
    const http::HttpCookies cookies = account ? account->cookies() : http::HttpCookies();
    // Held by the handler below, so the worker lives until the reply arrives even if the core has
    // moved on to another one.
    const boost::shared_ptr<SearchInstagram> self = shared_from_this();
    ICHttpRequestPerform::create(core, account)
        ->perform(prepareSimpleGetPageRequest(core->options().site.root, cookies),
                  [self, callback](const http::HttpSimpleResponse& reply)
                  {
                      if (!reply.error)
                      {
                          // "0." and 15 random decimal digits.
                          std::string token = "0.";
                          std::uniform_int_distribution<int> digit(0, 9);
                          for (int i = 0; i < 15; ++i)
                              token += static_cast<char>('0' + digit(self->random_));
                          self->rankToken_ = token;
                          // Token and flag are set before the stop check, so a stopped worker
                          // still becomes ready and a copy taken from it afterwards can query
                          // straight away.
                          self->ready_ = true;
                          if (!self->stopped_)
                              callback(TaskWorkerResult(TaskWorkerResult::Ready));
                          return;
                      }
                      if (self->stopped_)
                          return;
                      const boost::shared_ptr<WorkerServices> core = self->core_.lock();
                      if (!core)
                          return;
                      core->log()->write(LogLevel::Error,
                                         boost::format("SearchInstagram::init: http error: %1%:%2% (%3%)") %
                                             reply.error.category().name() % reply.error.value() %
                                             reply.error.message());
                      core->log()->write(LogLevel::Error,
                                         boost::format("SearchInstagram::init: http error: %1%") %
                                             redactTokens(quoteForLog(reply.content)));
                      callback(TaskWorkerResult(TaskWorkerResult::HttpError));
                  });
}

void SearchInstagram::performStep(const Callback& callback)
{
    // Happens when an earlier init failed. The step is spent on loading the page again, and the
    // query waits for the step after it.
    if (!ready_)
    {
        init(callback);
        return;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
    {
        callback(TaskWorkerResult(TaskWorkerResult::CannotRun));
        return;
    }
    const boost::shared_ptr<Account> account = account_.lock();
    const http::HttpSimpleRequest request =
        createRequest(query_, context_, account ? account->cookies() : http::HttpCookies(), latitude_,
                      longitude_, rankToken_, core->options().site);
    const http::HttpRequestPerformPtr performer = ICHttpRequestPerform::create(core, account);
    // Leaves without calling back, so a stop that came during preparation sends nothing.
    if (stopped_)
        return;
    const boost::shared_ptr<SearchInstagram> self = shared_from_this();
    performer->perform(
        request,
        [self, callback, request](const http::HttpSimpleResponse& reply)
        {
            if (self->stopped_)
                return;
            const boost::shared_ptr<WorkerServices> core = self->core_.lock();
            if (!core)
                return;
            if (reply.error)
            {
                core->log()->write(
                    LogLevel::Error,
                    boost::format("SearchInstagram::performStep (%4%): http error: %1%:%2% (%3%)") %
                        reply.error.category().name() % reply.error.value() % reply.error.message() %
                        request.url);
                callback(TaskWorkerResult(TaskWorkerResult::HttpError));
                return;
            }
            // Copied because reply is only a reference, while the processing job may run after
            // this handler has returned.
            const std::string content = reply.content;
            core->executor().runProcessing([self, callback, content] { self->deliver(content, callback); });
        });
}

// Parses in the processing job, then passes the lists to runAsync, where the callbacks are called.
// The lists are shared pointers because deliver returns before that second job needs them.
void SearchInstagram::deliver(const std::string& content, const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    auto places = boost::make_shared<std::vector<instagram::PlaceDescription>>();
    auto users = boost::make_shared<std::vector<instagram::UserDescription>>();
    auto tags = boost::make_shared<std::vector<instagram::TagDescription>>();
    try
    {
        parseResponse(content, *places, *users, *tags);
    }
    catch (...)
    {
        // A parse failure is logged but doesn't end the step: the lists go on with whatever they
        // hold and the result is still Results.
        core->log()->write(LogLevel::Error, "SearchInstagram",
                           boost::format("parse error: %1%, content:\n%2%") %
                               boost::current_exception_diagnostic_information() %
                               redactTokens(quoteForLog(content)));
    }
    const boost::shared_ptr<SearchInstagram> self = shared_from_this();
    core->executor().runAsync(
        [self, callback, places, users, tags]
        {
            // Checked again because a stop may arrive while parsing; the items are then dropped.
            if (self->stopped_)
                return;
            // Any callback may be unset. Places go first, then users, then tags, and the result
            // last, so the end notice in onStep comes after the items.
            const SearchInstagramCallbacks& c = self->callbacks_;
            for (const auto& place : *places)
                if (c.place)
                    c.place(place);
            for (const auto& user : *users)
                if (c.user)
                    c.user(user);
            for (const auto& tag : *tags)
                if (c.hashtag)
                    c.hashtag(tag);
            callback(TaskWorkerResult(TaskWorkerResult::Results));
        });
}

// --- variants ------------------------------------------------------------------------------

SearchInstagramTopSearch::SearchInstagramTopSearch(const boost::shared_ptr<WorkerServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const std::string& settings,
                                                   const SearchInstagramCallbacks& callbacks)
    : SearchInstagram(core, account, settings, callbacks)
{
}

http::HttpSimpleRequest
SearchInstagramTopSearch::createRequest(const std::string& query, const std::string& context,
                                        const http::HttpCookies& cookies, const std::string& latitude,
                                        const std::string& longitude, const std::string& rankToken,
                                        const instagram::SiteAddress& site) const
{
    // Strips every leading '#', so "##cats" is sent as "cats", while a query of only '#' signs
    // becomes empty. A '#' further in, as in "a#b", stays and is encoded.
    const std::size_t start = query.find_first_not_of('#');
    const std::string bare = start == std::string::npos ? std::string() : query.substr(start);
    SimpleUrlBuilder url(site.origin + "/web/search/topsearch/", SimpleUrlBuilder::SkipEmpty);
    url.param("context", context).param("query", http::UrlEncode(bare)).param("rank_token", rankToken);
    // The coordinates are sent as a pair or not at all.
    if (!latitude.empty() && !longitude.empty())
        url.param("lat", latitude).param("lng", longitude);
    return ajaxGet(url.build(), cookies, site.root);
}

void SearchInstagramTopSearch::parseResponse(const std::string& content,
                                             std::vector<instagram::PlaceDescription>& places,
                                             std::vector<instagram::UserDescription>& users,
                                             std::vector<instagram::TagDescription>& tags) const
{
    places.clear();
    users.clear();
    tags.clear();
    // The throw is caught in deliver, which logs it with the content.
    if (!instagram::parseSearhResponseJson(content, places, users, tags))
        throw std::runtime_error("not a top search reply");
}

// Lets continueSearch in the base class copy a worker without losing its actual type.
boost::shared_ptr<SearchInstagram> SearchInstagramTopSearch::clone() const
{
    return boost::make_shared<SearchInstagramTopSearch>(*this);
}

SearchInstagramLocationSearch::SearchInstagramLocationSearch(const boost::shared_ptr<WorkerServices>& core,
                                                             const boost::shared_ptr<Account>& account,
                                                             const std::string& settings,
                                                             const SearchInstagramCallbacks& callbacks)
    : SearchInstagram(core, account, settings, callbacks)
{
}

// The context is not used here, and unlike the top search a leading '#' stays in the query.
http::HttpSimpleRequest
SearchInstagramLocationSearch::createRequest(const std::string& query, const std::string&,
                                             const http::HttpCookies& cookies, const std::string& latitude,
                                             const std::string& longitude, const std::string& rankToken,
                                             const instagram::SiteAddress& site) const
{
    // One coordinate without the other counts as unknown: latitude "48.85" with an empty longitude
    // sends "0.0" for both.
    const bool known = !latitude.empty() && !longitude.empty();
    SimpleUrlBuilder url(site.origin + "/location_search/", SimpleUrlBuilder::SkipEmpty);
    url.param("search_query", http::UrlEncode(query))
        .param("rank_token", rankToken)
        .param("latitude", known ? latitude : "0.0")
        .param("longitude", known ? longitude : "0.0");
    return ajaxGet(url.build(), cookies, site.root);
}

void SearchInstagramLocationSearch::parseResponse(const std::string& content,
                                                  std::vector<instagram::PlaceDescription>& places,
                                                  std::vector<instagram::UserDescription>& users,
                                                  std::vector<instagram::TagDescription>& tags) const
{
    // Parsed before the lists are cleared, so a throw leaves them untouched. This kind of reply
    // holds venues only, so users and tags end up empty.
    const LocationSearchResponse reply = parseLocationSearchResponse(content);
    places.clear();
    users.clear();
    tags.clear();
    for (const Venue& venue : reply.venues)
    {
        instagram::PlaceDescription place;
        place.name = venue.name;
        place.address = venue.address;
        place.id = venue.external_id;
        // The id is always the venue's external id, but it also counts as a Facebook place id only
        // when the source says so, in any letter case.
        if (boost::algorithm::iequals(venue.external_id_source, "facebook_places"))
            place.facebookPlaceId = venue.external_id;
        place.lat = venue.lat;
        place.lng = venue.lng;
        places.push_back(place);
    }
}

boost::shared_ptr<SearchInstagram> SearchInstagramLocationSearch::clone() const
{
    return boost::make_shared<SearchInstagramLocationSearch>(*this);
}

// --- quick search ---------------------------------------------------------------------------

SearchInstagramCore::SearchInstagramCore(const boost::shared_ptr<WorkerServices>& core,
                                         const boost::shared_ptr<Account>& account,
                                         const GeoPosition& position)
    : core_(core), account_(account), position_(position)
{
}

// Instances must live in a shared_ptr, since search and step call shared_from_this.
boost::shared_ptr<SearchInstagramCore>
SearchInstagramCore::create(const boost::shared_ptr<WorkerServices>& core,
                            const boost::shared_ptr<Account>& account, const GeoPosition& position)
{
    return boost::shared_ptr<SearchInstagramCore>(new SearchInstagramCore(core, account, position));
}

// The position given at construction wins, then the account's stored one. If neither is valid, the
// invalid position is returned and settingsText leaves the coordinates out.
GeoPosition SearchInstagramCore::choosePosition() const
{
    if (position_.isValid())
        return position_;
    const auto account = boost::dynamic_pointer_cast<AccountImpl>(account_.lock());
    if (!account)
        return position_;
    const GeoPosition stored = account->location();
    return stored.isValid() ? stored : position_;
}

// Returns a copy taken under the lock, so callers can use the worker without holding the mutex.
boost::shared_ptr<SearchInstagramBase> SearchInstagramCore::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

// Only queues the work and returns; the callbacks are called later. If the core is gone nothing is
// queued, and not even end is called.
void SearchInstagramCore::search(const std::string& query, const SearchInstagramCallbacks& callbacks,
                                 bool continueSearch, SearchContext context)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<SearchInstagramCore> self = shared_from_this();
    core->executor().runAsync([self, query, callbacks, continueSearch, context]
                              { self->run(query, callbacks, continueSearch, context); });
}

void SearchInstagramCore::run(const std::string& query, const SearchInstagramCallbacks& callbacks,
                              bool continueSearch, SearchContext context)
{
    boost::shared_ptr<SearchInstagramBase> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copying, stopping and replacing happen under one lock, so no other thread sees the old
        // worker as current in between. After a search for "pa", continuing with "par" copies the
        // "pa" worker, stops it and makes the copy current. The context argument has no effect on
        // this path, as the copy keeps its own.
        if (continueSearch && current_)
        {
            worker = current_->continueSearch(query, callbacks);
            current_->stop();
            current_ = worker;
        }
    }
    if (!worker)
    {
        // current() takes the mutex itself and std::mutex is not recursive, so this must stay
        // outside any block that holds the lock.
        if (const auto old = current())
            old->stop();
        const std::string settings = settingsText(query, context, choosePosition());
        const boost::shared_ptr<WorkerServices> core = core_.lock();
        if (!core)
            return;
        worker = SearchInstagram::create(core, account_.lock(), settings, KeyValueMap(), callbacks);
        // Locked only for the assignment, after the worker has been built, and released when this
        // block ends, before step runs.
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = worker;
    }
    step(worker, callbacks);
}

void SearchInstagramCore::step(const boost::shared_ptr<SearchInstagramBase>& worker,
                               const SearchInstagramCallbacks& callbacks)
{
    const boost::shared_ptr<SearchInstagramCore> self = shared_from_this();
    // The handler holds this object, so it outlives the step even if the caller lets go of it.
    worker->step([self, callbacks](const TaskWorkerResult& result) { self->onStep(result, callbacks); });
}

void SearchInstagramCore::onStep(const TaskWorkerResult& result, const SearchInstagramCallbacks& callbacks)
{
    const boost::shared_ptr<SearchInstagramBase> worker = current();
    // init reports Ready, and the next step on the worker then sends the query. Every other flag
    // ends the search, so end receives true after results and after errors alike.
    if (result.flag() == TaskWorkerResult::Ready && worker)
    {
        step(worker, callbacks);
        return;
    }
    if (callbacks.end)
        callbacks.end(true);
}

} // namespace instagramcommunity
} // namespace velquor
