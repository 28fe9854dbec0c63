/*
 * Finds users by a text: a quick search first collects candidates, which are then handed out one
 * per step, reloaded unless a setting turns that off. continueProcessImpl posts a step, process
 * guards it against exceptions, and step acts on point_, which goes from Start through Search and
 * Delivered to Ended. The candidates, the position and the finished flag form the saved state.
 * After construction they are changed under mutex_, because the quick search's callbacks and the
 * caller's steps both touch them.
 */
#include <velquor/instagramcommunity/services/search/SearchUsersByBioAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <nlohmann/json.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/geo/SearchInstagram.h>
#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kBioCategory = "SearchUsersByBioAsync";

// The "C" space class, whatever the process's locale.
bool isBioSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows a half-open range from both ends: " ab\n" gives first 1 and last 3, hence "ab". Text of
// nothing but spaces leaves the range empty and gives an empty string.
std::string bioTrimmed(const std::string& text)
{
    std::string::size_type first = 0, last = text.size();
    while (first < last && isBioSpace(text[first]))
        ++first;
    while (last > first && isBioSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

// The first three keys make up the saved state, and the position is written only for a finished
// search. The last key is a setting.
const char* const SearchUsersByBioAsync::kUsersKey = "search.bio.users";
const char* const SearchUsersByBioAsync::kFinishedKey = "search.bio.finished";
const char* const SearchUsersByBioAsync::kCurrentKey = "search.bio.current";
const char* const SearchUsersByBioAsync::kDisableUserUpdate = "disable_user_update";

boost::shared_ptr<SearchUsersByBioAsync>
SearchUsersByBioAsync::create(const boost::shared_ptr<WorkerServices>& core,
                              const boost::shared_ptr<Account>& account, const std::string& text,
                              const KeyValueMap& state)
{
    return velquor::details::makeShared<SearchUsersByBioAsync>(core, account, text, state);
}

// Reads the saved candidates as pairs of id and name. Text that is not JSON, an empty text
// included, gives an empty list instead of an exception. A byte order mark at the front is stepped
// over.
std::vector<std::pair<std::string, std::string>> SearchUsersByBioAsync::readUsers(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> users;
    const std::string bom = "\xEF\xBB\xBF";
    const std::size_t from = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    nlohmann::json value;
    try
    {
        velquor::json::checkDepth(text);
        value = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
    }
    catch (const nlohmann::json::exception&)
    {
        return users;
    }
    if (!value.is_array() && !value.is_object())
        return users;
    // Objects in ascending key order, as the library keeps them.
    for (const nlohmann::json& element : value)
    {
        // The first malformed element stops the reading, and what came before it is kept:
        // [{"id":"1","name":"a"}, 5, {"id":"2"}] gives just the pair "1" and "a". A missing member
        // is not malformed and becomes an empty string.
        if (!element.is_object())
            break;
        const auto id = element.find("id");
        const auto name = element.find("name");
        if ((id != element.end() && !id->is_string()) || (name != element.end() && !name->is_string()))
            break;
        users.emplace_back(id != element.end() ? id->get<std::string>() : std::string(),
                           name != element.end() ? name->get<std::string>() : std::string());
    }
    return users;
}

// The engine and account are held weakly, so a search at rest does not keep them alive.
// User::create takes the name before the id, the reverse of the pairs from readUsers.
SearchUsersByBioAsync::SearchUsersByBioAsync(const boost::shared_ptr<WorkerServices>& core,
                                             const boost::shared_ptr<Account>& account,
                                             const std::string& text, const KeyValueMap& state)
    : core_(core), account_(account), query_(text)
{
    for (const auto& user : readUsers(state.get(kUsersKey)))
        candidates_.push_back(User::create(core, account, user.second, user.first));
    // lexical_cast reads the "1" and "0" that writeStateImpl stores and throws on a word such as
    // "true". An empty value is kept away from it and means not finished.
    const std::string finished = state.get(kFinishedKey);
    searchFinished_ = !finished.empty() && boost::lexical_cast<bool>(finished);
    const int current = state.getValueOr(kCurrentKey, -1);
    // A position past the list ends at once; a finished search without one
    // starts at the first user.
    current_ = current >= 0 ? static_cast<std::size_t>(current) : 0;
}

SearchUsersByBioAsync::~SearchUsersByBioAsync() = default;

// The position is put past the last candidate and goes back to 0 when the new quick search ends.
void SearchUsersByBioAsync::restartImpl()
{
    point_ = Start;
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = candidates_.size();
    searchFinished_ = false;
}

// True means that a step has been posted; false means that no callback will follow, because the
// engine has gone or the search has ended.
bool SearchUsersByBioAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || point_ == Ended)
        return false;
    const boost::shared_ptr<SearchUsersByBioAsync> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

// The position moves on at the step after a delivery. With three candidates, a state saved right
// after the second one was handed out holds "1", so the resumed search hands out the second again.
void SearchUsersByBioAsync::writeStateImpl(KeyValueMap& state) const
{
    nlohmann::json users = nlohmann::json::array();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const boost::shared_ptr<User>& user : candidates_)
    {
        // Members sorted by name: "id", then "name".
        users.push_back({{"id", user->userId()}, {"name", user->userName()}});
    }
    state.set(kUsersKey, users.dump());
    state.set(kFinishedKey, searchFinished_ ? "1" : "0");
    if (searchFinished_)
        state.set(kCurrentKey, std::to_string(current_));
}

void SearchUsersByBioAsync::applySettingsImpl(const KeyValueMap& settings)
{
    settings_.applyFrom(settings);
}

// point_ changes before the callback runs, so a caller that tries to continue from inside the
// callback is refused.
void SearchUsersByBioAsync::end(const Callback& callback, const boost::system::error_code& error)
{
    point_ = Ended;
    if (callback)
        callback(SearchResult::create(), error, true);
}

// Returns without a report when the engine or account has gone or the search has ended.
void SearchUsersByBioAsync::process(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    if (!core || !account || point_ == Ended)
        return;
    try
    {
        step(core, account, callback);
    }
    catch (...)
    {
        // Reported, so the task that waits for this step does not wait for ever.
        core->log()->write(LogLevel::Warning, kBioCategory,
                           boost::current_exception_diagnostic_information());
        end(callback, make_error_code(error::general::unexpected));
    }
}

void SearchUsersByBioAsync::step(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const Callback& callback)
{
    // Read first, so a value that is not a number ends the step before
    // anything else happens.
    settings_.getValueOr(kDisableUserUpdate, 0);
    if (core->accountDisposing(account))
    {
        if (callback)
            callback(SearchResult::create(), make_error_code(error::general::account_removed), true);
        return;
    }
    switch (point_)
    {
    case Start:
        query_ = bioTrimmed(query_);
        // Counts bytes after trimming: " a " leaves one and is refused, while a single letter that
        // takes two bytes in UTF-8 passes. A resumed search goes through this check as well.
        if (query_.size() < 2)
        {
            end(callback, make_error_code(error::general::invalid_argument));
            return;
        }
        if (!searchFinished_)
        {
            startSearch(core, account, callback);
            return;
        }
        break;
    case Search:
        break;
    // Moves past the candidate handed out last. With two candidates, positions 0 and 1 are
    // delivered in turn, then position 2 finds none and emit ends the search without an error.
    case Delivered:
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++current_;
        break;
    }
    case Ended:
        return;
    }
    emit(core, account, callback);
}

// Starts collecting candidates and returns; the end callback posts the next step. point_ is
// changed first, so a step that comes in meanwhile does not start a second quick search.
void SearchUsersByBioAsync::startSearch(const boost::shared_ptr<WorkerServices>& core,
                                        const boost::shared_ptr<Account>& account, const Callback& callback)
{
    point_ = Search;
    const boost::shared_ptr<SearchUsersByBioAsync> self = shared_from_this();
    const boost::weak_ptr<SearchUsersByBioAsync> weak = self;
    SearchInstagramCallbacks callbacks;
    // Runs for each user found and only adds to the list. A user that arrives after this object,
    // the engine or the account has gone is dropped.
    callbacks.user = [weak](const instagram::UserDescription& description)
    {
        const boost::shared_ptr<SearchUsersByBioAsync> self = weak.lock();
        if (!self)
            return;
        const boost::shared_ptr<WorkerServices> core = self->core_.lock();
        const boost::shared_ptr<Account> account = self->account_.lock();
        if (!core || !account)
            return;
        const boost::shared_ptr<User> user = User::create(core, account, description);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->candidates_.push_back(user);
    };
    // Weak: the quick search is the source's own, and a search cut off by
    // a disposed engine never ends.
    callbacks.end = [weak, callback](bool)
    {
        const boost::shared_ptr<SearchUsersByBioAsync> self = weak.lock();
        if (!self)
            return;
        std::size_t found = 0;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // The bool passed to this callback is ignored: whatever was found is handed out from
            // the first candidate on. Both members are set before the next step is posted, as that
            // step relies on them.
            self->current_ = 0;
            self->searchFinished_ = true;
            found = self->candidates_.size();
        }
        const boost::shared_ptr<WorkerServices> core = self->core_.lock();
        if (!core)
            return;
        // quickSearch_ is released in a posted task, because this callback is called by the quick
        // search itself and a reset here could destroy it while it is still running.
        core->executor().runAsync(
            [self, callback]
            {
                self->quickSearch_.reset();
                self->process(callback);
            });
        core->log()->write(LogLevel::Debug, kBioCategory, boost::format("got %1% users") % found);
    };
    GeoPosition nowhere;
    nowhere.expires = std::chrono::system_clock::now();
    quickSearch_ = SearchInstagramCore::create(core, account, nowhere);
    quickSearch_->search(query_, callbacks, false, SearchContext::User);
}

// Hands out the candidate at current_, or ends the search without an error when the position is
// past the list. The pointer is copied under the lock and used after it is released, so the
// callback does not run with mutex_ held.
void SearchUsersByBioAsync::emit(const boost::shared_ptr<WorkerServices>& core,
                                 const boost::shared_ptr<Account>& account, const Callback& callback)
{
    boost::shared_ptr<User> candidate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ < candidates_.size())
            candidate = candidates_[current_];
    }
    if (!candidate)
    {
        end(callback, boost::system::error_code());
        return;
    }
    // Set before the candidate goes out, since the callback may ask for the next step at once and
    // that step must see Delivered to move on.
    point_ = Delivered;
    if (settings_.getValueOr(kDisableUserUpdate, 0) != 0)
    {
        core->executor().runAsync(
            [callback, candidate]
            {
                if (callback)
                    callback(SearchResult::create(candidate), boost::system::error_code(), false);
            });
        return;
    }
    RefreshHelper::Settings settings;
    settings.update = true;
    settings.updateOwner = false;
    settings.retry = false;
    settings.retryOnTooManyRequests = true;
    settings.downloadUserThumbnail = false;
    RefreshHelper::create(core, account, settings, candidate,
                          [callback, candidate](const boost::system::error_code& error)
                          {
                              // Handed out even when the reload failed, with its error.
                              if (callback)
                                  callback(SearchResult::create(candidate), error, false);
                          });
}

} // namespace instagramcommunity
} // namespace velquor
