#pragma once

// The Core's quick searches (one searcher per kind), its current position
// with the accounts' position loop, and place scans. The Core owns it and
// forwards these calls here.

#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/core/Core.h>

namespace velquor
{
namespace instagramcommunity
{

class QuickSearch
{
public:
    explicit QuickSearch(Core& core);
    ~QuickSearch();
    QuickSearch(const QuickSearch&) = delete;
    QuickSearch& operator=(const QuickSearch&) = delete;

    // --- as Core's members of the same names ---

    void searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                     const boost::function<void(const std::vector<boost::shared_ptr<User>>&)>& callback,
                     bool continueSearch);
    void searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                        const boost::function<void(const std::vector<boost::shared_ptr<Hashtag>>&)>& callback,
                        bool continueSearch);
    void searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                      const boost::function<void(const std::string&,
                                                 const std::vector<boost::shared_ptr<Place>>&)>& callback,
                      bool continueSearch);
    boost::shared_ptr<SearchTask>
    createSimpleSearchTask(const boost::shared_ptr<Account>& account,
                           const boost::shared_ptr<SearchTaskSettings>& settings);
    void queryCurrentLocation(boost::function<void(const GeoPosition&)> callback);
    GeoPosition currentLocation() const;
    void keepPositionsFresh();
    boost::shared_ptr<CancellationToken> scanLocations(
        const boost::shared_ptr<Account>& account, const GeoBoundary& boundary,
        const boost::function<void(const std::vector<boost::shared_ptr<Place>>&, int, bool)>& callback);

    // Drops the searchers, and with them their last searches.
    void release();

private:
    struct Searcher
    {
        boost::shared_ptr<SearchInstagramCore> searcher;
        boost::weak_ptr<Account> account;
        bool hadAccount = false;
        bool registered = false;
    };
    boost::shared_ptr<SearchInstagramCore> searcherFor(int kind, const boost::shared_ptr<Account>& account);
    // Takes a position answer as the current position, expiring
    // positionLifetime from now.
    GeoPosition store(const GeoPosition& answer);

    Core& core_;
    // Guards the searchers and the current position; taken while no other
    // engine lock is held, and nothing calls out under it.
    mutable std::mutex mutex_;
    Searcher searchers_[3];
    GeoPosition currentLocation_;
};

} // namespace instagramcommunity
} // namespace velquor
