#include "accounts/details/AccountImpl.h"

#include <atomic>
#include <ctime>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/AuthPerform.h>
#include <velquor/instagram/InstagramSession.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/ConnectionSettingsSerializer.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/GeoPosition.h>
#include <velquor/instagramcommunity/events/Stats.h>
#include <velquor/instagramcommunity/records/Refresh.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

struct AccountImpl::Network
{
    // Present when the account's proxy or time-outs differ from the engine's.
    // The window sets it while engine threads build requests from it, so it
    // is only read and replaced through context() and context(ptr).
    boost::shared_ptr<http::HttpApplicationContext> own;
    // The position and its row text; the loop writes them on the engine
    // main thread while rows are built elsewhere.
    mutable std::mutex locationMutex;
    GeoPosition position;
    std::string location;
    // Stored connection settings that could not be read: written back as
    // they are, and no request leaves until the proxy is set again.
    std::string unreadable;
    std::atomic<bool> blocked{false};

    boost::shared_ptr<http::HttpApplicationContext> context() const { return boost::atomic_load(&own); }
    void context(boost::shared_ptr<http::HttpApplicationContext> next)
    {
        boost::atomic_store(&own, std::move(next));
    }
};

namespace
{

std::uint32_t drawGeneratedId()
{
    static std::mutex mutex;
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<std::uint32_t>(generator());
}

std::string trimmed(std::string text, const char* characters)
{
    boost::algorithm::trim_if(text, boost::algorithm::is_any_of(characters));
    return text;
}

// Fails every request on the engine main thread, as the real performers
// deliver theirs.
class BlockedPerform : public http::HttpRequestPerform
{
public:
    explicit BlockedPerform(const boost::shared_ptr<AccountServices>& core) : core_(core) {}

    void perform(const http::HttpSimpleRequest& request, Callback callback) override
    {
        const boost::shared_ptr<AccountServices> core = core_.lock();
        if (!core)
            return;
        http::HttpSimpleResponse reply;
        reply.error = make_error_code(error::general::invalid_argument);
        reply.url = request.url;
        core->executor().runAsync(
            [reply, callback]()
            {
                if (callback)
                    callback(reply);
            });
    }

private:
    boost::weak_ptr<AccountServices> core_;
};

} // namespace

AccountImpl::AccountImpl(const boost::shared_ptr<AccountServices>& core, const std::string& userName)
    : Account(boost::none), core_(core), userName_(userName), network_(std::make_unique<Network>())
{
}

AccountImpl::~AccountImpl() = default;

void AccountImpl::init()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    const boost::weak_ptr<AccountImpl> weak = shared_from_this();
    const instagram::SiteAddress site = core ? core->options().site : instagram::SiteAddress::defaults();
    session_ = instagram::InstagramSession::create(
        site, instagram::InstagramSession::Jars(),
        [weak](const std::string& reason)
        {
            if (const boost::shared_ptr<AccountImpl> self = weak.lock())
                self->relogin(reason);
        },
        instagram::InstagramSession::Callback());
    auth_ = instagram::AuthPerform::create(
        executorOf(core), session_, core ? core->logPtr() : boost::shared_ptr<Log>(), site,
        core ? core->options().loginRetryDelay : instagram::AuthPerform::kRetryDelay);
    generatedId_ = drawGeneratedId();
}

boost::shared_ptr<AccountImpl> AccountImpl::create(const boost::shared_ptr<AccountServices>& core,
                                                   const std::string& userName)
{
    const boost::shared_ptr<AccountImpl> account =
        boost::make_shared<AccountImpl>(core, trimmed(userName, "@\n\t "));
    account->init();
    return account;
}

boost::shared_ptr<AccountImpl> AccountImpl::create(const boost::shared_ptr<AccountServices>& core,
                                                   const DatabaseAccountEntry& row)
{
    const boost::shared_ptr<AccountImpl> account = boost::make_shared<AccountImpl>(core, row.user);
    account->init();
    account->databaseId(row.id);
    const bool key = core && core->cryptography().hasPrivateKey();
    account->auth_->sessionId(key ? core->cryptography().decodeString(row.session) : row.session);
    account->network_->location = row.location;
    if (!row.location.empty())
    {
        std::istringstream in(row.location);
        in.imbue(std::locale::classic());
        in >> account->network_->position;
    }
    if (!row.connection_settings.empty() && core)
    {
        try
        {
            const std::string text =
                key ? core->cryptography().decodeString(row.connection_settings) : row.connection_settings;
            const auto own =
                boost::make_shared<http::HttpApplicationContext>(core->executor().getHttpContext());
            account->network_->context(own);
            // Over a copy of the engine's, so the trust store and host
            // mapping that are never stored stay.
            const boost::shared_ptr<http::HttpConnectionSettings> settings =
                boost::make_shared<http::HttpConnectionSettings>(*own->connectionSettings());
            ConnectionSettingsSerializer::deserialize(text, *settings);
            own->connectionSettings(settings);
        }
        catch (...)
        {
            account->log(LogLevel::Error, "Decode account connection settings error: " +
                                              boost::current_exception_diagnostic_information());
            account->network_->unreadable = row.connection_settings;
            account->network_->blocked = true;
        }
        if (!account->network_->context() || !account->connectionSettings())
            throw std::runtime_error("unexpected");
    }
    return account;
}

std::uint32_t AccountImpl::generatedId() const
{
    return generatedId_;
}

std::string AccountImpl::userName() const
{
    std::lock_guard<std::mutex> guard(nameMutex_);
    return userName_;
}

boost::shared_ptr<User> AccountImpl::user() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!user_)
    {
        const boost::shared_ptr<AccountImpl> self =
            boost::const_pointer_cast<AccountImpl>(shared_from_this());
        const boost::shared_ptr<User> made = User::create(core_.lock(), self, userName(), std::string());
        // A disposed account keeps no record: the two would hold each other
        // (a late login step asks for it after the dispose).
        if (disposed_)
            return made;
        user_ = made;
    }
    return user_;
}

boost::optional<boost::uuids::uuid> AccountImpl::identifier() const
{
    return databaseId();
}

boost::shared_ptr<AccountServices> AccountImpl::services() const
{
    return core_.lock();
}

GeoPosition AccountImpl::location() const
{
    std::lock_guard<std::mutex> lock(network_->locationMutex);
    return network_->position;
}

void AccountImpl::location(const GeoPosition& position)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << position;
    std::lock_guard<std::mutex> lock(network_->locationMutex);
    network_->position = position;
    network_->location = out.str();
}

void AccountImpl::resetLocation()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return;
    const boost::weak_ptr<AccountImpl> weak = shared_from_this();
    core->queryCurrentLocation(
        [weak](const GeoPosition& position)
        {
            const boost::shared_ptr<AccountImpl> self = weak.lock();
            const boost::shared_ptr<AccountServices> core =
                self ? self->core_.lock() : boost::shared_ptr<AccountServices>();
            if (!core || !position.isValid())
                return;
            self->location(position);
            core->updateAccount(self);
        });
}

const void* AccountImpl::internalId() const
{
    return this;
}

std::string AccountImpl::logName() const
{
    std::ostringstream text;
    text << internalId();
    return text.str();
}

void AccountImpl::log(LogLevel level, const std::string& message) const
{
    if (const boost::shared_ptr<AccountServices> core = core_.lock())
        core->log()->write(level, "AccountImpl", message);
}

// --- login ---------------------------------------------------------------------------

bool AccountImpl::beginStep(const char* line)
{
    if (!core_.lock())
        return false;
    log(LogLevel::Info, line);
    return true;
}

boost::function<void(boost::shared_ptr<instagram::AuthPerform>)> AccountImpl::step(const Callback& callback)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++stepsUnderWay_;
    }
    const boost::shared_ptr<AccountImpl> self = shared_from_this();
    return [self, callback](boost::shared_ptr<instagram::AuthPerform> auth)
    { self->stepDone(auth, callback); };
}

void AccountImpl::endStep()
{
    std::vector<boost::function<void()>> ready;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stepsUnderWay_ > 0 && --stepsUnderWay_ == 0)
            ready.swap(afterSteps_);
    }
    for (const auto& each : ready)
        each();
}

void AccountImpl::afterLoginSteps(const boost::function<void()>& ready)
{
    if (!ready)
        return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stepsUnderWay_ > 0)
        {
            afterSteps_.push_back(ready);
            return;
        }
    }
    ready();
}

void AccountImpl::auth(const std::string& sessionId, const Callback& callback)
{
    if (beginStep("Perform login with session"))
        auth_->auth(sessionId, step(callback));
}

void AccountImpl::auth(const std::string& userName, const std::string& password, const Callback& callback)
{
    const std::string name = trimmed(userName, " \n\t\r");
    if (!core_.lock())
        return;
    log(LogLevel::Info, "Perform login, username: " + name);
    auth_->auth(name, trimmed(password, " \n\t\r"), step(callback));
}

void AccountImpl::logout(const Callback& callback)
{
    if (beginStep("Perform logout"))
        auth_->logout(step(callback));
}

void AccountImpl::checkAuth(const Callback& callback)
{
    if (beginStep("Check auth"))
        auth_->checkAuth(step(callback));
}

void AccountImpl::authTwoFactor(const std::string& code, const Callback& callback)
{
    if (beginStep("Perform two-factor auth with code"))
        auth_->authTwoFactor(code, step(callback));
}

void AccountImpl::authTwoFactorResend(const Callback& callback)
{
    if (beginStep("Perform resend request"))
        auth_->authTwoFactorResend(step(callback));
}

void AccountImpl::checkpointSelect(int choice, const Callback& callback)
{
    auth_->checkpointSelect(choice, step(callback));
}

void AccountImpl::checkpointConfirm(const std::string& code, const Callback& callback)
{
    auth_->checkpointConfirm(code, step(callback));
}

void AccountImpl::stepDone(const boost::shared_ptr<instagram::AuthPerform>& auth, const Callback& callback)
{
    const boost::shared_ptr<AccountImpl> self = shared_from_this();
    if (auth && auth->errorCode() == boost::system::errc::operation_in_progress)
    {
        // Refused while another login step runs: that one keeps the state.
        log(LogLevel::Error, "auth callback: refused, another login step of the account is running");
        endStep();
        if (callback)
            callback(self);
        return;
    }
    // A disposed account gets no user record back: the two would hold each
    // other again. Checked under the lock the dispose takes too.
    bool kept = false;
    if (auth && auth->authorized() && !disposed_)
    {
        const boost::shared_ptr<AccountServices> core = core_.lock();
        if (!core)
        {
            endStep();
            return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        if (!disposed_)
        {
            // Everyone holding the account's user sees the logged-in profile.
            if (user_)
                user_->reset(UserImpl::create(core, self, auth->userDescription(), true));
            else
                user_ = User::create(core, self, auth->userDescription(), true);
            log(LogLevel::Info, "authCallback: authorized");
            const std::string name = user_->userName();
            std::lock_guard<std::mutex> nameGuard(nameMutex_);
            if (!name.empty())
                userName_ = name;
            kept = true;
        }
    }
    if (kept)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            loginError_ = boost::system::error_code();
            loginFailedAtProxy_ = false;
            loggedLoginError_ = boost::system::error_code();
        }
        RefreshSettings settings;
        settings.downloadThumbnail = true;
        settings.refreshOwner = true;
        user()->refreshData(settings,
                            [self, callback](const RefreshResult&)
                            {
                                self->endStep();
                                if (callback)
                                    callback(self);
                            });
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        loginError_ = auth ? auth->errorCode() : boost::system::error_code();
        loginFailedAtProxy_ = auth && auth->failedAtProxy();
        const boost::shared_ptr<AccountServices> core = core_.lock();
        if (auth && core && auth->errorCode())
        {
            const boost::system::error_code error = auth->errorCode();
            // A code or a choice asked for is the login going on, not a
            // fault; a fault is worth the terminal once, not at every check
            // that meets it again. The log file keeps every step.
            const bool challenge = auth->isAuthTwoFactor() || auth->isCheckpointRequired();
            const bool news = !challenge && error != loggedLoginError_;
            if (!challenge)
                loggedLoginError_ = error;
            log(news ? LogLevel::Error : LogLevel::Info, (boost::format("auth callback: %1% (%2%) for %3%") %
                                                          error.value() % error.message() % userName())
                                                             .str());
            if (!auth->additionalErrorMessage().empty())
                log(LogLevel::Info,
                    "auth callback: additional error message: [" + auth->additionalErrorMessage() + "]");
            // The body may carry tokens: cut and masked.
            log(LogLevel::Info, "auth callback: response data: [" +
                                    instagram::redactTokens(quoteForLog(auth->responseData())) + "]");
        }
        user_.reset();
    }
    endStep();
    if (callback)
        callback(self);
}

void AccountImpl::relogin(const std::string& reason)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core || core->accountDisposing(shared_from_this()))
        return;
    auth_->resetAuth();
    log(LogLevel::Warning, (boost::format("%1% relogin required: %2%") % userName() % reason).str());
    tellRelogin();
}

void AccountImpl::resetAuth()
{
    auth_->resetAuth();
    log(LogLevel::Warning, "resetAuth");
    tellRelogin();
}

void AccountImpl::tellRelogin()
{
    // The hook runs on whichever thread read the reply, while the owner may
    // be replacing the callback.
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        callback = relogin_;
    }
    if (callback)
        callback(shared_from_this());
}

void AccountImpl::onReloginRequired(const Callback& callback)
{
    std::lock_guard<std::mutex> guard(mutex_);
    relogin_ = callback;
}

void AccountImpl::dispose()
{
    disposed_ = true;
    boost::shared_ptr<User> user;
    Callback relogin;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        user.swap(user_);
        relogin.swap(relogin_);
    }
}

void AccountImpl::loginRetryPause(std::chrono::nanoseconds pause)
{
    auth_->retryDelay(pause);
}

boost::system::error_code AccountImpl::loginError() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return loginError_;
}

bool AccountImpl::loginFailedAtProxy() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return loginFailedAtProxy_;
}

bool AccountImpl::authorized() const
{
    return auth_->authorized();
}

bool AccountImpl::invalidUserName() const
{
    return auth_->invalidUserName();
}

bool AccountImpl::isAuthTwoFactor() const
{
    return auth_->isAuthTwoFactor();
}

std::string AccountImpl::authTwoFactorPhone() const
{
    return auth_->authTwoFactorPhone();
}

std::string AccountImpl::authTwoFactorMessage() const
{
    return auth_->authTwoFactorMessage();
}

bool AccountImpl::isCheckpointRequired() const
{
    return auth_->isCheckpointRequired();
}

std::vector<std::string> AccountImpl::checkpointData() const
{
    return auth_->checkpointData();
}

std::string AccountImpl::sessionId() const
{
    return auth_->sessionId();
}

http::HttpCookies AccountImpl::cookies() const
{
    return auth_->cookies();
}

// --- row and network -------------------------------------------------------------------

DatabaseAccountEntry AccountImpl::toDatabaseEntry() const
{
    DatabaseAccountEntry row;
    row.id = databaseId();
    row.user = userName();
    {
        std::lock_guard<std::mutex> lock(network_->locationMutex);
        row.location = network_->location;
    }
    row.enabled = 1;
    if (const boost::shared_ptr<AccountServices> owner = core_.lock())
        if (const boost::shared_ptr<AccountContext> context =
                owner->accountContext(shared_from_this()).lock())
            row.enabled = context->enabled() ? 1 : 0;
    if (network_->blocked)
        row.connection_settings = network_->unreadable;
    const boost::shared_ptr<AccountServices> core = core_.lock();
    // Secrets are stored encrypted or not at all.
    if (!core || !core->cryptography().hasPrivateKey())
        return row;
    const Cryptography& crypto = core->cryptography();
    const std::string session = auth_->sessionId();
    if (!session.empty())
        row.session = crypto.encodeString(session);
    const boost::shared_ptr<http::HttpApplicationContext> own = network_->context();
    if (!network_->blocked && own)
    {
        std::string text;
        ConnectionSettingsSerializer::serialize(text, *own->connectionSettings());
        row.connection_settings = crypto.encodeString(text);
    }
    return row;
}

boost::shared_ptr<http::HttpConnectionSettings> AccountImpl::connectionSettings()
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        throw std::logic_error("accountimpl: invalid core");
    boost::shared_ptr<http::HttpApplicationContext> own = network_->context();
    if (!own)
    {
        // Made whole before it is published: engine threads may read it at once.
        auto made = boost::make_shared<http::HttpApplicationContext>(core->executor().getHttpContext());
        http::HttpProxySettings direct;
        direct.enabled = false;
        made->connectionSettings()->setProxy(direct);
        made->connectionSettings()->proxyChanged.disconnect_all_slots();
        boost::shared_ptr<http::HttpApplicationContext> none;
        own = boost::atomic_compare_exchange(&network_->own, &none, made) ? made : none;
    }
    const boost::shared_ptr<http::HttpConnectionSettings> settings = own->connectionSettings();
    if (settings->proxyChanged.empty())
    {
        // A proxy set again lifts the block of unreadable stored settings.
        const boost::weak_ptr<AccountImpl> weak = shared_from_this();
        settings->proxyChanged.connect(
            [weak](const http::HttpProxySettings&)
            {
                if (const boost::shared_ptr<AccountImpl> self = weak.lock())
                {
                    self->network_->blocked = false;
                    self->logExternalIp();
                }
            });
    }
    return settings;
}

void AccountImpl::resetConnectionSettings()
{
    network_->context(nullptr);
    network_->unreadable.clear();
    network_->blocked = false;
}

http::HttpRequestPerformPtr AccountImpl::httpRequest()
{
    return performer(session_);
}

namespace
{
// The account's own connection when its own proxy is on; null means the
// engine's connection serves it.
boost::shared_ptr<http::HttpApplicationContext>
ownProxiedContext(const boost::shared_ptr<http::HttpApplicationContext>& own)
{
    if (!own)
        return {};
    return own->connectionSettings()->proxy().inEffect() ? own : nullptr;
}

// Every performer of the account: a throw once the engine is gone, one that
// fails each request while the stored proxy cannot be read, else the maker's
// on the account's own proxied connection (null: the engine's).
template <typename Network, typename Make>
http::HttpRequestPerformPtr makePerformer(const boost::weak_ptr<AccountServices>& weakCore,
                                          const Network& network, Make make)
{
    const boost::shared_ptr<AccountServices> core = weakCore.lock();
    if (!core)
        throw std::logic_error("accountimpl: invalid core");
    if (network.blocked)
        return boost::make_shared<BlockedPerform>(core);
    return make(executorOf(core), ownProxiedContext(network.context()));
}
} // namespace

http::HttpRequestPerformPtr AccountImpl::plainHttpRequest()
{
    return performer(http::HttpSessionEmulatorPtr());
}

http::HttpRequestPerformPtr AccountImpl::plainHttpRequest(http::HttpRedirectFilter filter)
{
    return makePerformer(core_, *network_,
                         [&filter](const auto& executor, const auto& own) -> http::HttpRequestPerformPtr
                         {
                             if (own)
                                 return AsyncHttpRequestPerform::create(executor, *own, std::move(filter));
                             return AsyncHttpRequestPerform::create(executor, std::move(filter));
                         });
}

http::HttpRequestPerformPtr AccountImpl::performer(const http::HttpSessionEmulatorPtr& emulator)
{
    return makePerformer(core_, *network_,
                         [&emulator](const auto& executor, const auto& own) -> http::HttpRequestPerformPtr
                         {
                             if (own)
                                 return AsyncHttpRequestSession::create(executor, emulator, *own);
                             return AsyncHttpRequestSession::create(executor, emulator);
                         });
}

void AccountImpl::logExternalIp()
{
    if (const boost::shared_ptr<AccountServices> core = core_.lock())
        if (const boost::shared_ptr<AccountContext> context = core->accountContext(shared_from_this()).lock())
            context->queryInfo();
}

int AccountImpl::followersCountAt(std::int32_t time)
{
    const boost::shared_ptr<AccountServices> core = core_.lock();
    if (!core)
        return 0;
    const boost::shared_ptr<User> own = user();
    const boost::optional<int> followers = own ? own->followersCount() : boost::none;
    if (!followers)
        return 0;
    const long end = std::max<long>(static_cast<long>(std::time(nullptr)), static_cast<long>(time) + 1);
    const StatRange range = StatRangeBuilder::custom(static_cast<long>(time), end);
    const unsigned step = static_cast<unsigned>(range.duration());
    long long gainedSum = 0;
    long long lostSum = 0;
    try
    {
        const Stats stats(core, shared_from_this(), boost::function<void()>());
        StatSlice gained = stats.slice(Stats::InstagramFollow);
        StatSlice lost = stats.slice(Stats::InstagramUnfollow);
        gained.reset(range, StatSlice::ByStep, step);
        lost.reset(range, StatSlice::ByStep, step);
        gainedSum = static_cast<long long>(gained.sum());
        lostSum = static_cast<long long>(lost.sum());
    }
    catch (const std::exception&)
    {
        // An account the Core does not hold has no event log to count from.
        return 0;
    }
    const long long result = static_cast<long long>(*followers) - gainedSum + lostSum;
    if (result < 0)
    {
        log(LogLevel::Warning,
            (boost::format("negative followersCountAt: followersCount = %1%, follow = %2%, unfollow = %3%") %
             *followers % gainedSum % lostSum)
                .str());
        return 0;
    }
    return static_cast<int>(result);
}

} // namespace instagramcommunity
} // namespace velquor
