#pragma once

// The Core's quick searches (one searcher per kind) and its current position
// with the accounts' position loop. The Core owns it and forwards these calls
// here.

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
                     const UsersFoundCallback& callback, bool continueSearch);
    void searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                        const HashtagsFoundCallback& callback, bool continueSearch);
    void searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                      const PlacesFoundCallback& callback, bool continueSearch);
    void queryCurrentLocation(boost::function<void(const GeoPosition&)> callback);
    GeoPosition currentLocation() const;
    void keepPositionsFresh();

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
