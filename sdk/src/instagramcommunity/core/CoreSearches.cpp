/*
 * Forwards the Core's classifier, quick search and position calls to classifiers_ and quick_, and
 * starts photo checks, simple search tasks and place scans itself. Both helpers are used directly,
 * so they must be set before these methods are called. Only the photo check worker is made on
 * first use, under mutex_, and then shared by later requests. Results come back through the
 * caller's callbacks, except for the current position, classifier lookups and the objects returned
 * for a search task or a place scan.
 */
#include <velquor/instagramcommunity/core/Core.h>

// The Core's photo check, classifiers, quick searches, positions and place
// scans.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>

#include <openssl/evp.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/RelationshipUsers.h>
#include <velquor/instagramcommunity/actions/ActionsQueueAccount.h>
#include <velquor/instagramcommunity/actions/ActionsTask.h>
#include <velquor/instagramcommunity/common/ApplicationSettings.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/ReceiveComments.h>
#include <velquor/instagramcommunity/records/UserCache.h>
#include <velquor/instagramcommunity/records/UserPosts.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/geo/LocationScanner.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/thread_pool.h>

#include "../../details/CurrentException.h"
#include "accounts/details/AccountImpl.h"
#include "common/details/JsonText.h"
#include "common/details/LoadingProgress.h"
#include "core/details/AccountsRegistry.h"
#include "core/details/Classifiers.h"
#include "core/details/FileDownloads.h"
#include "core/details/PhotoCheck.h"
#include "core/details/QuickSearch.h"
#include "core/details/StagedLoading.h"
#include "core/details/TaskOperations.h"
#include "events/details/EventTime.h"
#include "records/details/PhotoIdentities.h"

namespace velquor
{
namespace instagramcommunity
{

// --- photo check ----------------------------------------------------------------------------

void Core::checkPhoto(const boost::shared_ptr<Account>& account, const std::string& code,
                      const CheckPhotoCallback& callback)
{
    // The pointer is copied under mutex_ and used after the lock is gone, because check() takes
    // the worker's own lock and calls back into the Core to schedule the request.
    boost::shared_ptr<CheckPhotoWorker> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One worker serves the whole Core: it remembers the newest request and the time of the
        // last answer, and a second worker would know neither. It keeps the Core only weakly, so
        // the two do not hold each other alive.
        if (!checkPhotoWorker_)
            checkPhotoWorker_ = boost::make_shared<CheckPhotoWorker>(shared_from_this());
        worker = checkPhotoWorker_;
    }
    // The spacing travels with each request; the worker does not store it.
    worker->check(account, code, callback, options_.photoCheckSpacing);
}

// --- classifiers ----------------------------------------------------------------------------

void Core::setClassificationEnable(bool enable)
{
    classificationEnabled_ = enable;
    // Switching off only changes the flag. This method removes none of the classifiers that an
    // earlier call created.
    if (!enable)
        return;
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
        createClassificator(target);
}

// Does not look at classificationEnabled_ itself, so a single classifier can be requested while
// the general switch is off.
void Core::createClassificator(const TargetVariable& target)
{
    classifiers_->create(target);
}

// Asks only for a lookup; requests to build a classifier go through createClassificator.
boost::shared_ptr<instagramml::AccountClassificator>
Core::getAccountClassificator(TargetVariable target) const
{
    return classifiers_->find(target);
}

// --- quick searches and positions: kept by the quick search ---------------------------------

void Core::searchUsers(const boost::shared_ptr<Account>& account, const std::string& text,
                       const UsersFoundCallback& callback, bool continueSearch)
{
    // Nothing about an earlier search is kept here: continueSearch goes on as given, and quick_
    // has to know what there is to continue. The hashtag and place searches work the same way.
    quick_->searchUsers(account, text, callback, continueSearch);
}

void Core::searchHashtags(const boost::shared_ptr<Account>& account, const std::string& text,
                          const HashtagsFoundCallback& callback, bool continueSearch)
{
    quick_->searchHashtags(account, text, callback, continueSearch);
}

void Core::searchPlaces(const boost::shared_ptr<Account>& account, const std::string& text,
                        const PlacesFoundCallback& callback, bool continueSearch)
{
    quick_->searchPlaces(account, text, callback, continueSearch);
}

boost::shared_ptr<SearchTask>
Core::createSimpleSearchTask(const boost::shared_ptr<Account>& account,
                             const boost::shared_ptr<SearchTaskSettings>& settings)
{
    // The task is built directly, with an empty KeyValueMap and without tasks_, which is where
    // createSearchTask goes instead.
    return CreateSearchTask::create(shared_from_this(), account, settings, KeyValueMap());
}

void Core::queryCurrentLocation(boost::function<void(const GeoPosition&)> callback)
{
    // The callback is taken by value and moved on, so the local copy must not be used after this
    // line.
    quick_->queryCurrentLocation(std::move(callback));
}

GeoPosition Core::currentLocation() const
{
    return quick_->currentLocation();
}

void Core::keepPositionsFresh()
{
    quick_->keepPositionsFresh();
}

// --- place scans ---------------------------------------------------------------------------

boost::shared_ptr<CancellationToken> Core::scanLocations(const boost::shared_ptr<Account>& account,
                                                         const GeoBoundary& boundary,
                                                         const PlacesScannedCallback& callback)
{
    // Converts the caller's callback to the scanner's own type. The caller's object is const and
    // stays as it was; this local copy is the one that can be moved into run.
    LocationScanner::Callback handler = callback;
    // The pointer returned by create is a temporary that ends with this statement, so a scan that
    // goes on after run returns must be kept alive by something other than this method. The caller
    // gets only the token.
    return LocationScanner::create(shared_from_this(), account, boundary)->run(std::move(handler));
}

} // namespace instagramcommunity
} // namespace velquor
