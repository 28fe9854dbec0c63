/*
 * Runs text searches as workers that advance one step at a time. SearchInstagramCore holds the
 * current worker and drives it through step and onStep, while SearchInstagram keeps the search
 * state and leaves building the request and reading the reply to its subclasses. A follow-up
 * search gets a fresh worker cloned from the running one, so two workers can exist for a while,
 * and the older one must fall silent through its stop flag. The engine and the account are held
 * weakly, so a pending search keeps neither alive.
 */
#pragma once

// The quick search of users, hashtags and places: a stepwise worker loads
// the site's home page for a rank token, then sends the search and hands the
// results to the caller's callbacks. A running search can be continued with
// a new text (the worker is cloned and keeps its rank token); a newer search
// silences the older one.

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/db/DataWorker.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

// The fixed underlying type lets an int setting be cast to this type even when it names no
// enumerator: 2 becomes Hashtag, while 7 stays a legal value for which searchContextText returns
// an empty text.
enum class SearchContext : int
{
    User = 0,
    Place = 1,
    Hashtag = 2,
    Blended = 3,
};

// "user", "place", "hashtag", "blended"; "" for anything else.
std::string searchContextText(SearchContext context);

// One result kind per function, plus an end call with a flag. A member left unset is an empty
// boost::function, and calling that throws boost::bad_function_call, so test each one before use.
struct SearchInstagramCallbacks
{
    boost::function<void(const instagram::PlaceDescription&)> place;
    boost::function<void(const instagram::UserDescription&)> user;
    boost::function<void(const instagram::TagDescription&)> hashtag;
    boost::function<void(bool)> end;
};

// Counts the steps: the first runs init, every later one performStep.
class SearchTaskBase : public TaskWorker
{
protected:
    void stepImpl(const Callback& callback) override;
    virtual void init(const Callback& callback) = 0;
    virtual void performStep(const Callback& callback) = 0;

    // Zero means that no step has run: step one goes to init, steps two and three to performStep.
    // A worker that starts with a higher count would skip init.
    int steps_ = 0;
};

class SearchInstagramBase : public SearchTaskBase
{
public:
    // The search goes on in the returned worker, not in the one the call is made on, so the caller
    // has to keep the result and step that.
    virtual boost::shared_ptr<SearchInstagramBase>
    continueSearch(const std::string& query, const SearchInstagramCallbacks& callbacks) = 0;
    virtual void stop() = 0;
};

class SearchInstagram : public SearchInstagramBase, public boost::enable_shared_from_this<SearchInstagram>
{
public:
    // A top-search worker; the settings text is {"query":…,"context":…[,"latitude":…,"longitude":…]}.
    static boost::shared_ptr<SearchInstagram> create(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& settings, const KeyValueMap& unused,
                                                     const SearchInstagramCallbacks& callbacks);

    boost::shared_ptr<SearchInstagramBase> continueSearch(const std::string& query,
                                                          const SearchInstagramCallbacks& callbacks) override;
    void stop() override;

    // All inputs arrive as arguments because context and coordinates are private to
    // SearchInstagram and subclasses cannot read them. Being const, it leaves the worker's state
    // alone.
    virtual http::HttpSimpleRequest createRequest(const std::string& query, const std::string& context,
                                                  const http::HttpCookies& cookies,
                                                  const std::string& latitude, const std::string& longitude,
                                                  const std::string& rankToken,
                                                  const instagram::SiteAddress& site) const = 0;
    // Replaces the three lists; throws when the content is not a reply.
    virtual void parseResponse(const std::string& content, std::vector<instagram::PlaceDescription>& places,
                               std::vector<instagram::UserDescription>& users,
                               std::vector<instagram::TagDescription>& tags) const = 0;
    // Each concrete class must return its own type here, or a continued search would change the
    // service it asks. The copy can use shared_from_this only once a shared_ptr owns it, as it
    // does not inherit the original's owner.
    virtual boost::shared_ptr<SearchInstagram> clone() const = 0;

    const std::string& query() const { return query_; }
    const std::string& rankToken() const { return rankToken_; }

protected:
    SearchInstagram(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account,
                    const std::string& settings, const SearchInstagramCallbacks& callbacks);
    // Written out because std::atomic cannot be copied, which would delete the implicit copy
    // constructor. A field added to this class must be considered here too, or clones will
    // silently start with its default.
    SearchInstagram(const SearchInstagram& other);

    void init(const Callback& callback) override;
    void performStep(const Callback& callback) override;

private:
    void deliver(const std::string& content, const Callback& callback);

    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    SearchInstagramCallbacks callbacks_;
    std::string context_;
    std::string query_;
    // Coordinates are kept as text, the form createRequest takes; the settings may leave both out.
    std::string latitude_;
    std::string longitude_;
    std::string rankToken_;
    // Set on the engine main thread, read by reply handlers elsewhere.
    std::atomic<bool> stopped_{false};
    // Unlike stopped_ this is a plain bool, so it must not be written on one thread while another
    // reads it.
    bool ready_ = false;
    std::mt19937 random_;
};

class SearchInstagramTopSearch : public SearchInstagram
{
public:
    SearchInstagramTopSearch(const boost::shared_ptr<WorkerServices>& core,
                             const boost::shared_ptr<Account>& account, const std::string& settings,
                             const SearchInstagramCallbacks& callbacks);
    // Adds no state of its own, so the default copy just goes through the copy constructor of
    // SearchInstagram.
    SearchInstagramTopSearch(const SearchInstagramTopSearch& other) = default;
    http::HttpSimpleRequest createRequest(const std::string& query, const std::string& context,
                                          const http::HttpCookies& cookies, const std::string& latitude,
                                          const std::string& longitude, const std::string& rankToken,
                                          const instagram::SiteAddress& site) const override;
    void parseResponse(const std::string& content, std::vector<instagram::PlaceDescription>& places,
                       std::vector<instagram::UserDescription>& users,
                       std::vector<instagram::TagDescription>& tags) const override;
    boost::shared_ptr<SearchInstagram> clone() const override;
};

// Shares the steps and state of SearchInstagram with the top search and differs only in the
// request it builds and the reply it reads.
class SearchInstagramLocationSearch : public SearchInstagram
{
public:
    SearchInstagramLocationSearch(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<Account>& account, const std::string& settings,
                                  const SearchInstagramCallbacks& callbacks);
    SearchInstagramLocationSearch(const SearchInstagramLocationSearch& other) = default;
    http::HttpSimpleRequest createRequest(const std::string& query, const std::string& context,
                                          const http::HttpCookies& cookies, const std::string& latitude,
                                          const std::string& longitude, const std::string& rankToken,
                                          const instagram::SiteAddress& site) const override;
    void parseResponse(const std::string& content, std::vector<instagram::PlaceDescription>& places,
                       std::vector<instagram::UserDescription>& users,
                       std::vector<instagram::TagDescription>& tags) const override;
    boost::shared_ptr<SearchInstagram> clone() const override;
};

class SearchInstagramCore : public boost::enable_shared_from_this<SearchInstagramCore>
{
public:
    static boost::shared_ptr<SearchInstagramCore> create(const boost::shared_ptr<WorkerServices>& core,
                                                         const boost::shared_ptr<Account>& account,
                                                         const GeoPosition& position);

    // Returns at once; results come through the callbacks, the end callback
    // once per search (never for a search a newer one replaced).
    void search(const std::string& query, const SearchInstagramCallbacks& callbacks, bool continueSearch,
                SearchContext context);
    GeoPosition choosePosition() const;
    // Takes the callbacks that belong to the step being reported, so a late result cannot land in
    // the callbacks of a newer search.
    void onStep(const TaskWorkerResult& result, const SearchInstagramCallbacks& callbacks);

private:
    SearchInstagramCore(const boost::shared_ptr<WorkerServices>& core,
                        const boost::shared_ptr<Account>& account, const GeoPosition& position);
    void run(const std::string& query, const SearchInstagramCallbacks& callbacks, bool continueSearch,
             SearchContext context);
    // Returns an owning copy, so the worker stays alive for the caller even if current_ is
    // replaced right afterwards.
    boost::shared_ptr<SearchInstagramBase> current() const;
    // The worker is passed in rather than read from current_, which a newer search may already
    // have changed.
    void step(const boost::shared_ptr<SearchInstagramBase>& worker,
              const SearchInstagramCallbacks& callbacks);

    boost::weak_ptr<WorkerServices> core_;
    boost::weak_ptr<Account> account_;
    // Mutable so that const methods such as current can lock it.
    mutable std::mutex mutex_;
    boost::shared_ptr<SearchInstagramBase> current_;
    GeoPosition position_;
};

} // namespace instagramcommunity
} // namespace velquor
