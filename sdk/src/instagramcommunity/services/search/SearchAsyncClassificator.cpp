/*
 * A search stage that renews results with outdated classification before passing them on. Requests
 * go straight to the inner stage, and its reports come back through deliver(), which checks the
 * photo or user for missing or old attributes. An outdated object is refreshed first and the
 * report follows when the refresh ends; others pass at once. Result, error and finished flag reach
 * the caller as the inner stage gave them, while the object inside may have been updated. State,
 * settings and restarts are handed to the inner stage, as this one keeps no progress.
 */
#include <velquor/instagramcommunity/services/search/SearchAsyncClassificator.h>

#include "../../../details/MakeSharedHelper.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/SearchServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// A date that is not a whole number reads as 1970: the oldest there is.
std::int64_t classificationDate(const std::string& text)
{
    if (text.empty())
        return 0;
    // strtoll reports overflow through errno alone, which is why it is cleared first. The end
    // pointer catches the rest: "abc" stops at the start and "12x" stops at the x, and both give
    // 0.
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return 0;
    return value;
}

// Works for photos and users alike. The given callback is the one place where the refresh's end is
// seen, so the report must be sent from there.
template <class Object>
void refreshThen(const boost::shared_ptr<SearchServices>& core, const boost::shared_ptr<Account>& account,
                 const boost::shared_ptr<Object>& object, const RefreshHelper::Callback& done)
{
    RefreshHelper::Settings settings;
    settings.update = true;
    settings.updateOwner = true;
    settings.retry = true;
    settings.retryOnTooManyRequests = true;
    settings.downloadUserThumbnail = false;
    RefreshHelper::create(core, account, settings, object, done);
}

} // namespace

boost::shared_ptr<SearchAsyncClassificator>
SearchAsyncClassificator::create(const boost::shared_ptr<SearchServices>& core,
                                 const boost::shared_ptr<Account>& account,
                                 const boost::shared_ptr<SearchAsyncBase>& inner)
{
    return velquor::details::makeShared<SearchAsyncClassificator>(core, account, inner);
}

SearchAsyncClassificator::SearchAsyncClassificator(const boost::shared_ptr<SearchServices>& core,
                                                   const boost::shared_ptr<Account>& account,
                                                   const boost::shared_ptr<SearchAsyncBase>& inner)
    : core_(core), account_(account), inner_(inner)
{
}

SearchAsyncClassificator::~SearchAsyncClassificator() = default;

// One missing or old attribute among the three is enough, as a refresh renews the object as a
// whole. An attribute without a readable date gets date 0 and so counts as old.
bool SearchAsyncClassificator::outdated(const Attribute& object, std::int64_t now)
{
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
    {
        const std::string name = getClassificationAttributeName(target);
        if (object.attribute(name).empty())
            return true;
        const std::int64_t date = classificationDate(object.attribute(name + ".date"));
        // The limit itself counts as outdated: if it were 100 seconds and now were 1000, a date of
        // 900 would be outdated and 901 would not.
        if (date <= now - kOutdatedAfterSeconds)
            return true;
    }
    return false;
}

void SearchAsyncClassificator::restartImpl()
{
    if (inner_)
        inner_->restart();
}

void SearchAsyncClassificator::writeStateImpl(KeyValueMap& state) const
{
    if (inner_)
        inner_->writeState(state);
}

void SearchAsyncClassificator::applySettingsImpl(const KeyValueMap& settings)
{
    if (inner_)
        inner_->applySettings(settings);
}

bool SearchAsyncClassificator::continueProcessImpl(const Callback& callback)
{
    // A false return tells the caller that no report will come; the inner stage's own refusal is
    // passed up the same way.
    if (!inner_ || !core_.lock())
        return false;
    // Held by the callback so that this stage outlives the inner request, however long that takes.
    const boost::shared_ptr<SearchAsyncClassificator> self = shared_from_this();
    return inner_->continueProcess([self, callback](const boost::shared_ptr<SearchResult>& result,
                                                    const boost::system::error_code& error, bool finished)
                                   { self->deliver(callback, result, error, finished); });
}

void SearchAsyncClassificator::deliver(const Callback& callback,
                                       const boost::shared_ptr<SearchResult>& result,
                                       const boost::system::error_code& error, bool finished)
{
    // If the core has gone while the inner stage was working, the report is dropped and the
    // callback is not called.
    const boost::shared_ptr<SearchServices> core = core_.lock();
    if (!core)
        return;
    // Captures by value, because a refresh can end after deliver() has returned. It ignores the
    // refresh's error and repeats the inner stage's own.
    const auto passOn = [callback, result, error, finished](const boost::system::error_code&)
    {
        if (callback)
            callback(result, error, finished);
    };
    // A final report without a result takes this way too, so the end of the search is not held up
    // by a refresh.
    if (!result || result->empty() || !core->getClassificationEnable())
        return passOn({});
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The refresh's own outcome is not the search's: a result it could not
    // renew still goes on as the stage below gave it.
    if (const boost::shared_ptr<Photo> photo = result->photo())
    {
        // The photo is looked at first; the user is checked just for results that carry no photo.
        if (outdated(*photo, now))
            return refreshThen(core, account_, photo, passOn);
    }
    else if (const boost::shared_ptr<User> user = result->user())
    {
        if (outdated(*user, now))
            return refreshThen(core, account_, user, passOn);
    }
    // Reached when the object is still up to date, or when the result holds neither a photo nor a
    // user.
    passOn({});
}

} // namespace instagramcommunity
} // namespace velquor
