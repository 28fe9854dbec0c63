/*
 * Keeps three things in step: the proxies shown for the accounts, the connection settings stored
 * in accounts and engine, and the proxy Qt itself uses. onContextLoad loads the default proxy, and
 * accountListChanged loads the accounts' own as their cards arrive. Edits come back through
 * proxyChanged, and the slots write them to the stored settings. currentAccountChanged chooses the
 * account whose proxy Qt follows, with the default as fallback. Cards are compared with the
 * default as it stands when they arrive, so the context should be loaded before them.
 */
#include "TandrelBase/ViewModel/ProxySettingsViewModel.h"

#include <stdexcept>

#include <QDesktopServices>
#include <QNetworkProxy>
#include <QUrl>

#include <Base/Logger.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Feedback/UrlParams.h>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include "TandrelBase/LogChannel.h"
#include "TandrelBase/Model/ApplicationLinks.h"
#include "TandrelBase/ViewModel/ProxyViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

using velquor::http::HttpConnectionSettings;
using velquor::http::HttpProxySettings;

const Base::Logger<AppTandrelChannel, ProxySettingsViewModel>& proxyLog()
{
    static const Base::Logger<AppTandrelChannel, ProxySettingsViewModel> log;
    return log;
}

// The account's own settings; null (and a log line) when the account has
// none or its engine is gone.
boost::shared_ptr<HttpConnectionSettings> ownSettings(const ProxyViewModel& proxy)
{
    // A proxy without an account gives null silently; the other failures leave a warning with the
    // user name.
    const auto account = proxy.account();
    if (!account)
        return nullptr;
    try
    {
        if (auto settings = account->connectionSettings())
            return settings;
    }
    catch (const std::exception& error)
    {
        proxyLog().write(
            QStringLiteral("No connection settings for %1: %2")
                .arg(QString::fromStdString(account->userName()), QString::fromUtf8(error.what())),
            Base::Log::WarningLevel);
        return nullptr;
    }
    proxyLog().write(
        QStringLiteral("No connection settings for %1").arg(QString::fromStdString(account->userName())),
        Base::Log::WarningLevel);
    return nullptr;
}

// No proxy object, or one that is switched off, means a direct connection. Every type other than
// SOCKS5 is treated as HTTP.
QNetworkProxy applicationProxyOf(const ProxyViewModel* proxy)
{
    if (!proxy || !proxy->isEnabled())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QNetworkProxy::ProxyType type =
        proxy->proxyType() == ProxyViewModel::SOCKS5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    bool ok = false;
    // Port "8080" gives 8080; "70000" does not fit 16 bits and "abc" is no number, so both give 0.
    const quint16 port = proxy->port().toUShort(&ok, 10);
    return QNetworkProxy(type, proxy->host(), ok ? port : 0, proxy->login(), proxy->password());
}

} // namespace

// The account list must not be null. Only changes from here on are handled, so this object should
// be connected to the list before cards are added.
ProxySettingsViewModel::ProxySettingsViewModel(
    const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
    const QSharedPointer<Base::NotifyList>& accounts, QObject* parent)
    : QObject(parent), engine_(engine), accounts_(accounts),
      model_(new Base::NotifyListModel(accounts.data(), QStringList(), this)),
      defaultProxy_(QSharedPointer<ProxyViewModel>::create(nullptr))
{
    connect(accounts_.data(), &Base::NotifyList::listChanged, this,
            &ProxySettingsViewModel::accountListChanged);
    connect(defaultProxy_.data(), &ProxyViewModel::proxyChanged, this,
            &ProxySettingsViewModel::defaultProxyChanged);
}

// The list and the proxies are shared and may live on after this object. The list is disconnected
// first, so no further cards arrive while its proxies are walked.
ProxySettingsViewModel::~ProxySettingsViewModel()
{
    if (accounts_)
    {
        disconnect(accounts_.data(), nullptr, this, nullptr);
        for (const auto& card : *accounts_)
            if (const auto proxy = proxyOf(card.data()))
                disconnect(proxy.data(), nullptr, this, nullptr);
    }
    disconnect(defaultProxy_.data(), nullptr, this, nullptr);
    if (currentProxy_)
        disconnect(currentProxy_.data(), nullptr, this, nullptr);
}

// Finds the proxy through a property and not through the card's class, so any QObject with a
// suitable "proxyViewModel" will do. A card without one gives null, which callers skip. The result
// shares ownership with the existing holders.
QSharedPointer<ProxyViewModel> ProxySettingsViewModel::proxyOf(QObject* card)
{
    if (!card)
        return nullptr;
    auto* proxy = qobject_cast<ProxyViewModel*>(card->property("proxyViewModel").value<QObject*>());
    return proxy ? proxy->sharedFromThis() : nullptr;
}

void ProxySettingsViewModel::onContextLoad()
{
    if (!engine_ || !engine_->connectionSettings())
        return;
    // defaultProxy_ is already connected, so if this call emits proxyChanged, defaultProxyChanged
    // runs at once, writes the settings back to the engine and may apply them to Qt.
    defaultProxy_->setProxySettings(engine_->connectionSettings()->proxy());
    // A stored proxy that cannot carry anything stays stored but off.
    if (!defaultProxy_->isProxyDefined())
        defaultProxy_->setEnabled(false);
}

void ProxySettingsViewModel::setAccountsLoading(bool loading)
{
    if (accountsLoading_ == loading)
        return;
    accountsLoading_ = loading;
    emit accountsLoadingChanged();
}

// Replace runs through both halves: its new cards are taken in, then its old cards are let go.
// Reset only lets old cards go.
void ProxySettingsViewModel::accountListChanged(const Base::ListChangedSignalArgs& args)
{
    using Action = Base::ListChangedSignalArgs;
    if (args.action() == Action::Add || args.action() == Action::Replace)
    {
        for (const auto& card : args.items())
        {
            const auto proxy = proxyOf(card.data());
            if (!proxy)
                continue;
            // Connected first: an own proxy taken over below is written back
            // and stored through accountProxyChanged.
            connect(proxy.data(), &ProxyViewModel::proxyChanged, this,
                    &ProxySettingsViewModel::accountProxyChanged, Qt::UniqueConnection);
            // Without settings the proxy keeps its values but stays connected, so later edits
            // still reach accountProxyChanged.
            const auto settings = ownSettings(*proxy);
            if (!settings)
                continue;
            const HttpProxySettings record = settings->proxy();
            if (!ProxyViewModel::sameProxy(record, defaultProxy_->proxySettings()))
            {
                proxy->setProxySettings(record);
                // One that cannot carry anything stays stored but off, so the
                // account's traffic takes the default proxy.
                proxy->setEnabled(record.inEffect() && proxy->isProxyDefined());
                // Depends on whether the proxy is defined and not on whether it is on: a defined
                // proxy stored as off ends up disabled, yet not marked as using the default.
                proxy->setUsingDefaultProxy(!proxy->isProxyDefined());
            }
            else
            {
                // The account's record equals the default, so it is only marked and its values are
                // not copied in.
                proxy->setUsingDefaultProxy(true);
            }
        }
    }
    // After this, edits to a removed card's proxy are no longer written to its account.
    if (args.action() == Action::Replace || args.action() == Action::Remove || args.action() == Action::Reset)
        for (const auto& card : args.oldItems())
            if (const auto proxy = proxyOf(card.data()))
                disconnect(proxy.data(), &ProxyViewModel::proxyChanged, this,
                           &ProxySettingsViewModel::accountProxyChanged);
}

void ProxySettingsViewModel::accountProxyChanged()
{
    // One slot serves all accounts, and the sender tells which one changed. Called directly and
    // not by a signal, it finds no sender and does nothing.
    auto* sender = qobject_cast<ProxyViewModel*>(QObject::sender());
    // Held: the calls below may run this again before they return.
    const QSharedPointer<ProxyViewModel> proxy = sender ? sender->sharedFromThis() : nullptr;
    if (!proxy)
        return;
    // Stored before the flag below is set, because setting it may bring this slot round again, and
    // the account then already holds the new values.
    if (const auto settings = ownSettings(*proxy))
    {
        settings->setProxy(proxy->proxySettings());
        if (engine_)
            engine_->updateAccount(proxy->account());
    }
    // A proxy typed in by hand that equals the default also counts as using it. Any other is
    // marked so only while it is not defined.
    if (ProxyViewModel::sameProxy(proxy->proxySettings(), defaultProxy_->proxySettings()))
        proxy->setUsingDefaultProxy(true);
    else
        proxy->setUsingDefaultProxy(!proxy->isProxyDefined());
}

// The default reaches Qt only while no enabled proxy of the current account takes precedence. The
// test must agree with the choice made in applyApplicationProxy.
void ProxySettingsViewModel::defaultProxyChanged()
{
    if (engine_ && engine_->connectionSettings())
        engine_->connectionSettings()->setProxy(defaultProxy_->proxySettings());
    if (!currentProxy_ || !currentProxy_->isEnabled())
        applyApplicationProxy();
}

// Only the one slot is disconnected from the old proxy: the same object is also connected to
// accountProxyChanged, and that link must survive a switch of accounts or its edits would no
// longer be stored.
void ProxySettingsViewModel::currentAccountChanged(const QSharedPointer<QObject>& current)
{
    if (currentProxy_)
        disconnect(currentProxy_.data(), &ProxyViewModel::proxyChanged, this,
                   &ProxySettingsViewModel::currentProxyChanged);
    currentProxy_ = proxyOf(current.data());
    // Called by hand because switching accounts changes no proxy and so sends no signal. With no
    // current account the default is applied.
    currentProxyChanged();
    if (currentProxy_)
        connect(currentProxy_.data(), &ProxyViewModel::proxyChanged, this,
                &ProxySettingsViewModel::currentProxyChanged);
}

void ProxySettingsViewModel::currentProxyChanged()
{
    applyApplicationProxy();
}

void ProxySettingsViewModel::applyApplicationProxy() const
{
    // Qt's own networking (pictures in the views, the map) follows the proxy
    // in effect for the current account.
    const ProxyViewModel* active =
        currentProxy_ && currentProxy_->isEnabled() ? currentProxy_.data() : defaultProxy_.data();
    // The choice is never null, as defaultProxy_ is created in the constructor. If the account's
    // proxy and the default are both off, Qt connects directly.
    QNetworkProxy::setApplicationProxy(applicationProxyOf(active));
}

// Clears the account's own proxy by giving it empty, disabled settings. If that emits
// proxyChanged, accountProxyChanged stores the empty record in the account.
void ProxySettingsViewModel::resetToDefault(int index)
{
    const auto proxy = proxyOf(accounts_ ? accounts_->at(index).data() : nullptr);
    if (!proxy)
        return;
    HttpProxySettings empty;
    empty.enabled = false;
    proxy->setProxySettings(empty);
    // Set explicitly, so the mark does not depend on the slot having run.
    proxy->setUsingDefaultProxy(true);
}

void ProxySettingsViewModel::openHowToGetProxy()
{
    const Model::ApplicationLinks* links = Model::ApplicationLinks::instance();
    QString link = links ? links->webHowToGetProxyUrl() : QString();
    if (link.isEmpty())
    {
        proxyLog().write(QStringLiteral("No address for how to get a proxy: nothing opened"),
                         Base::Log::InfoLevel);
        return;
    }
    // The parameters are optional: without a UrlParams object the address opens as it is.
    if (Feedback::UrlParams::instance())
        link = Feedback::UrlParams::instance()->addParams(
            link, Feedback::UrlParams::Options(Feedback::UrlParams::SourceOption |
                                               Feedback::UrlParams::LocaleOption));
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

} // namespace ViewModel
} // namespace TandrelBase
