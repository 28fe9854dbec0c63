#pragma once

#include <chrono>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/PublishingSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class PostWorker;

// What one Core is made with: its timing, which tests shorten, and the
// addresses and clocks tests point elsewhere. Each Core reads only its own.
struct CoreOptions
{
    // The application keeps data made along with the engine database (its
    // own rows, stored accounts): an empty database file has then lost its
    // contents and is refused as a damaged one is.
    bool dataBesideDatabase = false;
    // Wait after an attempt whose downloads all failed.
    std::chrono::milliseconds remoteSettingsPause{5000};
    // Attempts that download; the next one installs the built-in values.
    int remoteSettingsDownloads = 11;
    // Connection-open time-out of each settings download.
    std::chrono::milliseconds remoteSettingsOpenTimeout{5000};
    // The post scheduler's pause before a publication is tried again, and
    // before the next publication of the same post.
    std::chrono::milliseconds postRetryPause{60000};
    std::chrono::milliseconds nextPublicationPause{10000};
    // Makes the post scheduler's worker for each publication; empty means
    // PostWorker::Create.
    boost::function<boost::shared_ptr<PostWorker>(const boost::shared_ptr<Core>&,
                                                  const boost::shared_ptr<Account>&)>
        postWorkerFactory;
    // What a paused activity poll waits before it looks again.
    std::chrono::milliseconds activityPausedWait{60000};
    // Bounds of the activity poll's shortest delay and of its longest one;
    // a poll starts with the lowest shortest and the highest longest delay.
    std::chrono::milliseconds activityBaseLow{5000};
    std::chrono::milliseconds activityBaseHigh{60000};
    std::chrono::milliseconds activityMaximumLow{300000};
    std::chrono::milliseconds activityMaximumHigh{900000};
    // A photo check starts no sooner than this after the last answer.
    std::chrono::milliseconds photoCheckSpacing{1000};
    // From a finished loading run to the one database cleanup of the run.
    std::chrono::nanoseconds databaseCleanupDelay{std::chrono::seconds(60)};
    // The media cache is cleaned at most once in this interval.
    std::chrono::nanoseconds cacheCleanupInterval{std::chrono::hours(24)};
    // How long a position answer holds, and how early before its expiry an
    // account's position is replaced.
    std::chrono::nanoseconds positionLifetime{std::chrono::hours(24)};
    std::chrono::nanoseconds positionRefreshMargin{std::chrono::seconds(300)};
    // The clock of position expiries; empty means the system clock.
    boost::function<std::chrono::system_clock::time_point()> positionClock;
    // The clock the post schedulers decide by whether a post is due (and
    // still inside its window); empty means the system clock.
    boost::function<std::chrono::system_clock::time_point()> postingClock;
    // The account diagnostics: the histogram's and the statistics' periods,
    // and the wait before an account is switched off and again before it is
    // switched back on.
    std::chrono::nanoseconds dbgHistogramInterval{std::chrono::seconds(60)};
    std::chrono::nanoseconds dbgStatsInterval{std::chrono::seconds(30)};
    std::chrono::nanoseconds dbgEnableAccountDelay{std::chrono::seconds(300)};
    // The statistics' current second; empty means time().
    boost::function<long()> statsClock;
    // A comments page Instagram refused as too many requests is asked again
    // after a pause that doubles each time, at most this many times.
    std::chrono::nanoseconds commentsRetryPause{std::chrono::seconds(60)};
    int commentsRetryAttempts = 3;
    // The two IP-geolocation services an account's position is asked of.
    std::string geolocationService = "https://ipinfo.io/json";
    std::string geolocationDataService = "https://tools.keycdn.com/geo.json";
    PublishingSettings publishing;
    // Instagram's web site: every request and address of this engine is on it.
    instagram::SiteAddress site = instagram::SiteAddress::defaults();
    // The pause before an account's login step that the network failed is
    // sent again (AuthPerform::kRetryDelay).
    std::chrono::nanoseconds loginRetryDelay{std::chrono::seconds(70)};
    // The random pause of an action before its request: the base plus or
    // minus up to the spread.
    std::chrono::nanoseconds actionPause{std::chrono::seconds(8)};
    std::chrono::nanoseconds actionPauseSpread{std::chrono::seconds(5)};
};

} // namespace instagramcommunity
} // namespace velquor
