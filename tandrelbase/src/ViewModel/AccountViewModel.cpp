/*
 * Presents one account to the screens: its profile fields, its enabled and paused state, and
 * whether its login still holds. Periodic checks start in checkAuth and new sessions in setToken;
 * both paths lead to checkAuthCompleted, which settles the token state, handles the notifications
 * and arms the single-shot timer for the next check. The flags checking_ and applying_, together
 * with pendingToken_, keep the two paths apart, so a session given at a bad moment waits its turn.
 * Profile fields are read from the account's user at each call and announced together by
 * refreshCompleted.
 */
#include "TandrelBase/ViewModel/AccountViewModel.h"

#include <memory>

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <Base/Action.h>
#include <Base/Dispatch.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/AddAccountViewModel.h>
#include <TandrelBase/ViewModel/ProxyViewModel.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountLoginError.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/Refresh.h>
#include <velquor/instagramcommunity/records/User.h>

#include "details/Utf8.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// The login notification is filed under the bare user name, so the proxy one needs a key of its
// own: for harbour_cat the keys are harbour_cat and harbour_cat/proxy, and each can be shown or
// closed without touching the other.
QString proxyNotificationKey(const QString& username)
{
    return username + QStringLiteral("/proxy");
}

} // namespace

QObject* AccountViewModel::proxyViewModel() const
{
    return proxy_.data();
}

// The first login check starts in here, so whatever should affect that check has to be set on the
// account before the card is built. The account must not be null; the engine may be, and the
// methods that use it test for that.
AccountViewModel::AccountViewModel(const AccountPtr& account, const EnginePtr& engine,
                                   const AccountTiming& timing, QObject* parent)
    : QObject(parent), account_(account), engine_(engine),
      proxy_(QSharedPointer<ProxyViewModel>::create(account)), timing_(timing), checkTimer_(new QTimer(this))
{
    Q_ASSERT(account_);
    checkTimer_->setSingleShot(true);
    connect(checkTimer_, &QTimer::timeout, this, &AccountViewModel::checkAuth);
    // The notification belongs to the login's failure: it goes once the
    // state changes or the account is removed.
    const auto closeNotification = [this]
    {
        if (auto* centre = Notification::UserNotificationCenter::instance())
            centre->closeNotification(username());
    };
    connect(this, &AccountViewModel::tokenStateChanged, this, closeNotification);
    // Slots run in the order they were connected, so the card's own handlers close its
    // notifications before an owner that connects later starts to remove the account.
    connect(this, &AccountViewModel::removeTriggered, this, closeNotification);
    connect(this, &AccountViewModel::removeTriggered, this,
            [this]
            {
                if (auto* centre = Notification::UserNotificationCenter::instance())
                    centre->closeNotification(proxyNotificationKey(username()));
            });

    checkAuth();
    account_->onReloginRequired(Base::Dispatch::executableInContextThread(
        this, [this](const AccountPtr& account) { checkAuthCompleted(account, false, true); }));
}

AccountViewModel::~AccountViewModel()
{
    // The account is shared and can outlive the card, while the callback set in the constructor
    // captured this; an empty one takes its place.
    account_->onReloginRequired(velquor::instagramcommunity::Account::Callback());
}

// Starts one check and marks it as running until its reply. If a session was given meanwhile, the
// reply's result is dropped and that session is applied instead, unless a login is already on its
// way, whose own reply then carries on.
void AccountViewModel::checkAuth()
{
    checking_ = true;
    const auto done = [this](const AccountPtr& account)
    {
        checking_ = false;
        // The check was of the old session when the user gave a new one.
        if (pendingToken_.isEmpty())
            checkAuthCompleted(account, false, false);
        else if (!applying_)
            applyPendingToken();
    };
    account_->checkAuth(Base::Dispatch::executableInContextThread(this, done));
}

// The result can be null; each reader in this class tests for that and either returns a fallback
// or does nothing.
boost::shared_ptr<velquor::instagramcommunity::User> AccountViewModel::user() const
{
    return account_->user();
}

QString AccountViewModel::picture() const
{
    const auto user = this->user();
    if (!user)
        return QString();
    QString path = fromUtf8(user->profilePicPath());
    if (path.isEmpty())
        return QString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QUrl::fromLocalFile(path).toString();
}

QString AccountViewModel::username() const
{
    return fromUtf8(account_->userName());
}

// Falls back to the user name when there is no user or the full name is empty, so a card keeps a
// caption.
QString AccountViewModel::fullname() const
{
    const auto user = this->user();
    const QString name = user ? fromUtf8(user->fullName()) : QString();
    return name.isEmpty() ? username() : name;
}

QString AccountViewModel::biography() const
{
    const auto user = this->user();
    return user ? fromUtf8(user->biography()) : QString();
}

QString AccountViewModel::externalUrl() const
{
    const auto user = this->user();
    return user ? fromUtf8(user->externalUrl()) : QString();
}

int AccountViewModel::mediaCount() const
{
    const auto user = this->user();
    return user ? user->mediaCount().value_or(0) : 0;
}

int AccountViewModel::followersCount() const
{
    const auto user = this->user();
    return user ? user->followersCount().value_or(0) : 0;
}

int AccountViewModel::followingCount() const
{
    const auto user = this->user();
    return user ? user->followsCount().value_or(0) : 0;
}

// Followers divided by followed accounts, or -1 when there is no ratio to show: no user, a count
// not known, or fewer than 1000 followers. So 1500 followers and 300 followed give 5, while 999
// followers give -1.
float AccountViewModel::ffRatio() const
{
    const auto user = this->user();
    if (!user)
        return -1;
    const boost::optional<int> followers = user->followersCount();
    const boost::optional<int> following = user->followsCount();
    if (!followers || !following || *followers <= 999)
        return -1;
    return static_cast<float>(*followers) / static_cast<float>(*following);
}

bool AccountViewModel::isEnabled() const
{
    return engine_ && engine_->accountEnabled(account_);
}

void AccountViewModel::setEnabled(bool enabled)
{
    if (!engine_ || enabled == isEnabled())
        return;
    if (enabled)
        engine_->enableAccount(account_);
    else
        engine_->disableAccount(account_);
    emit enabledChanged();
}

void AccountViewModel::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    emit pausedChanged();
    // A card that becomes visible again asks for fresh data; refresh itself decides whether it is
    // too early or a check is in the way.
    if (!paused_)
        refresh();
}

QString AccountViewModel::token() const
{
    return fromUtf8(account_->sessionId());
}

// Stores the session as pending and applies it at once, or leaves it for the running login's reply
// to pick up. Giving the session already in use does nothing.
void AccountViewModel::setToken(const QString& token)
{
    if (token == this->token())
        return;
    // Counted as valid until the login answers. The signal closes an old login notification, and a
    // failure afterwards is then a change of state, which checkAuthCompleted announces anew.
    tokenState_ = ValidTokenState;
    emit tokenStateChanged();
    // A check started beside the session login would be refused by the
    // engine; the reply arms the next one.
    checkTimer_->stop();
    pendingToken_ = token;
    // A login already sent takes the newer session when it answers.
    if (!applying_)
        applyPendingToken();
}

// Logs in with the pending session. If A is on its way when B is given, pendingToken_ holds B; the
// reply for A finds A in the account but B pending, and calls this method again for B. The token
// is captured by value because pendingToken_ can change before the reply.
void AccountViewModel::applyPendingToken()
{
    const QString token = pendingToken_;
    applying_ = true;
    const auto done = [this, token](const AccountPtr& account)
    {
        applying_ = false;
        // The account still holding another session is how a refusal shows. pendingToken_ is kept
        // in that case, so the retry has something to apply.
        if (this->token() != token)
        {
            // Refused while another login step ran: the end of the running
            // check, or the next check, tries again.
            if (!checking_)
                checkTimer_->start(timing_.invalidCheck);
            return;
        }
        // Cleared only if nothing newer replaced it while the login ran.
        if (pendingToken_ == token)
            pendingToken_.clear();
        if (!pendingToken_.isEmpty())
            applyPendingToken();
        else
            checkAuthCompleted(account, true, false);
    };
    account_->auth(token.toStdString(), Base::Dispatch::executableInContextThread(this, done));
}

void AccountViewModel::remove()
{
    // Only announces the wish; the list that owns the card does the removing in its slot.
    emit removeTriggered();
}

void AccountViewModel::showOnInstagram()
{
    const auto user = this->user();
    if (!user)
        return;
    const QUrl url(fromUtf8(user->url()), QUrl::StrictMode);
    const QUrl site(
        fromUtf8(engine_ ? engine_->site().origin : velquor::instagram::SiteAddress::defaults().origin));
    // The address comes from the site's data: only the site's own pages open.
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().compare(site.host(), Qt::CaseInsensitive) != 0 || !url.userInfo().isEmpty() ||
        url.port(443) != site.port(443))
        return;
    QDesktopServices::openUrl(url);
}

// Common end of checks, session logins and the engine's own relogin report. needUpdateAccount is
// true after a session login, reloginRequired only for the engine's report, which updates the
// state but neither refreshes nor touches the timer.
void AccountViewModel::checkAuthCompleted(const AccountPtr&, bool needUpdateAccount, bool reloginRequired)
{
    // Read before sayProxyFailure overwrites the flag; the comparison below needs both the old and
    // the new value.
    const bool proxyWasFailing = proxyFailing_;
    if (!reloginRequired)
        sayProxyFailure();
    const bool authorized = account_->authorized();
    if (needUpdateAccount && authorized && engine_)
        engine_->updateAccount(account_);
    if (reloginRequired && !authorized && engine_)
        engine_->updateAccount(account_);

    const TokenState state = authorized ? ValidTokenState : InvalidTokenState;
    if (state == tokenState_)
    {
        // The first result may equal the initial state, so no change would be seen;
        // authorizationChanged is still sent once to say the answer is now known.
        if (!authorizationKnown_)
        {
            authorizationKnown_ = true;
            emit authorizationChanged();
        }
        // The proxy answers again and the login still fails: now that is the word.
        if (state == InvalidTokenState && proxyWasFailing && !proxyFailing_)
            showReloginNotification();
    }
    else
    {
        tokenState_ = state;
        // Has to come before showReloginNotification: the constructor connected this signal to a
        // handler that closes the notification under the same key, which would take the new one
        // away at once.
        emit tokenStateChanged();
        authorizationKnown_ = true;
        emit authorizationChanged();
        // While the proxy refuses, its notification says why; a relogin
        // would fail the same way.
        if (state == InvalidTokenState && !proxyFailing_)
            showReloginNotification();
    }

    if (reloginRequired)
        return;
    // The held-back request is taken and cleared in both outcomes. After a valid check the profile
    // is fresh and only the signals go out; after a failed one the request is carried out here.
    const bool refreshHeldBack = refreshAfterCheck_;
    refreshAfterCheck_ = false;
    if (state == ValidTokenState)
    {
        // The login step that kept the session refreshed the profile as it
        // ended: another fetch would only load the page again, and hand the
        // session a new token while a publication may be taking the last one.
        lastRefresh_ = QDateTime::currentDateTimeUtc();
        refreshCompleted();
        checkTimer_->start(timing_.validCheck);
    }
    else
    {
        if (refreshHeldBack)
            refresh();
        // With no session there is nothing to check again; the timer stays idle until setToken
        // brings one.
        if (!account_->sessionId().empty())
            checkTimer_->start(timing_.invalidCheck);
    }
}

void AccountViewModel::showReloginNotification()
{
    auto* centre = Notification::UserNotificationCenter::instance();
    const QString name = username();
    if (!centre || centre->contains(name))
        return;
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.title = tr("Impossible to login to %1").arg(name);
    params.description =
        tr("Check your Internet connection and try to relogin in Profile tab. If it doesn't "
           "help, login into your Instagram account via the mobile app or web and follow the "
           "instructions.");
    // A check the site failed (a server error, its TLS) says so first.
    const QString failure =
        loginConnectionFailure(velquor::instagramcommunity::lastLoginError(account_),
                               velquor::instagramcommunity::lastLoginFailedAtProxy(account_));
    if (!failure.isEmpty())
        params.description = tr("Impossible to connect to Instagram: %1.").arg(failure) + QLatin1Char(' ') +
                             params.description;
    params.pin = true;
    // The pinned notification can outlive the card, so its action holds a guarded pointer and does
    // nothing once the card is gone.
    QPointer<AccountViewModel> self(this);
    params.action = Notification::UserNotificationAction(tr("Relogin"),
                                                         std::make_unique<Base::Action>(
                                                             [self]
                                                             {
                                                                 if (self)
                                                                     emit self->reloginRequested();
                                                             }),
                                                         false);
    centre->pushNotification(Notification::UserNotification::create(std::move(params)), name);
}

// Shows or closes the proxy notification according to the last login error, and records in
// proxyFailing_ whether a proxy is to blame. checkAuthCompleted relies on that flag to hold back
// the relogin notification, so this runs first.
void AccountViewModel::sayProxyFailure()
{
    auto* centre = Notification::UserNotificationCenter::instance();
    if (!centre)
        return;
    const QString key = proxyNotificationKey(username());
    const boost::system::error_code error = velquor::instagramcommunity::lastLoginError(account_);
    const bool atProxy = velquor::instagramcommunity::lastLoginFailedAtProxy(account_);
    const QString failure = loginConnectionFailure(error, atProxy);
    const QString proxy = failure.isEmpty() ? QString() : failedLoginProxy(engine_, error, atProxy);
    // Set before the test for an existing notification, so the flag is right even when nothing new
    // is shown.
    proxyFailing_ = !proxy.isEmpty();
    if (proxy.isEmpty())
    {
        centre->closeNotification(key);
        return;
    }
    if (centre->contains(key))
        return;
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.title = tr("Impossible to connect through the proxy %1").arg(proxy);
    params.description = tr("%1: %2. The account reaches Instagram through this proxy: check that it runs, "
                            "or change it or turn it off in Preferences, Proxy.")
                             .arg(username(), failure);
    params.pin = true;
    centre->pushNotification(Notification::UserNotification::create(std::move(params)), key);
}

// Fetches the profile unless a check is running, which postpones it, or the last fetch is less
// than refreshGap old, which drops it.
void AccountViewModel::refresh()
{
    const auto user = this->user();
    if (!user)
        return;
    // The check's pages hand the session new tokens, and a fetch beside them
    // would hand it one more while a publication may be taking the last one.
    if (checking_)
    {
        refreshAfterCheck_ = true;
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (lastRefresh_.isValid() && lastRefresh_.msecsTo(now) < timing_.refreshGap)
        return;
    // Noted at the start and not at the reply, so a second call while the fetch is still running
    // falls within the gap too.
    lastRefresh_ = now;
    user->refreshData(Base::Dispatch::executableInContextThread(
        this, [this](const velquor::instagramcommunity::RefreshResult&) { refreshCompleted(); }));
}

// Sends the signals for all profile fields without comparing old and new values, as the getters
// read the user directly and no former value is kept.
void AccountViewModel::refreshCompleted()
{
    emit pictureChanged();
    emit fullnameChanged();
    emit biographyChanged();
    emit externalUrlChanged();
    emit mediaCountChanged();
    emit followersCountChanged();
    emit followingCountChanged();
    emit ffRatioChanged();
}

} // namespace ViewModel
} // namespace TandrelBase
