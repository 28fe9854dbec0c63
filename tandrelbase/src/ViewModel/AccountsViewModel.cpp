/*
 * Keeps the list of account cards and the one that is current, from the engine's loading to the
 * adding and removal of accounts. Loading progress arrives in processContextLoading, which on
 * success builds a card per stored account through reloadAccounts and picks the current one.
 * setCurrent is the single place where the choice changes: it pauses the old card, wakes the new
 * one and passes the account to the filters, proxy settings, location picker and map. Signals of
 * the cards are joined here into totals for the whole list. Filters stack on one model: sorted
 * accounts without the current one, then split into enabled and disabled.
 */
#include "TandrelBase/ViewModel/AccountsViewModel.h"
#include "TandrelBase/ViewModel/CustomLocationPickerViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"

#include <memory>

#include <QSettings>

#include <Base/Action.h>
#include <Base/Dispatch.h>
#include <Base/NetworkReachability.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/SystemSleep.h>
#include <Feedback/Analytics.h>
#include <Notification/UserNotification.h>
#include <Notification/UserNotificationCenter.h>
#include <TandrelBase/ViewModel/ProxySettingsViewModel.h>
#include <TandrelBase/ViewModel/ProxyViewModel.h>
#include <velquor/instagramcommunity/accounts/AccountDisposal.h>
#include <velquor/instagramcommunity/accounts/AccountLoginError.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include "TandrelBase/ViewModel/SettingsViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// One fixed key for the no-connection notification, so networkReachableUpdated can find the one
// already shown and close it later.
const char kNoConnectionId[] = "db91105b-b6aa-48d5-bd8e-d52c612d694f";
const char kAnalyticsCategory[] = "Account";
// The user name of the account last made current, for the next start.
const char kCurrentAccountKey[] = "Accounts/current";

// Gives the card behind a model row, or null when the row holds no object or one of another type;
// callers have to test it.
AccountViewModel* cardOfRow(const QAbstractItemModel* model, int row, const QModelIndex& parent)
{
    const QModelIndex index = model->index(row, 0, parent);
    return qobject_cast<AccountViewModel*>(index.data(Base::NotifyListModel::ObjectRole).value<QObject*>());
}

// The filtered accounts whose card is enabled, or disabled, in their order.
class EnabledStateFilter : public QSortFilterProxyModel
{
public:
    EnabledStateFilter(bool enabled, QObject* parent) : QSortFilterProxyModel(parent), enabled_(enabled) {}

protected:
    // The source is the filtered list, so the current account is missing here as well: it appears
    // neither among the enabled nor the disabled ones.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        const AccountViewModel* card = cardOfRow(sourceModel(), sourceRow, sourceParent);
        return card && card->isEnabled() == enabled_;
    }

private:
    bool enabled_;
};

// Does nothing when no analytics instance exists, so callers need not check.
void sendAnalytics(const QString& action, const QString& label, boost::optional<int> value)
{
    if (Feedback::Analytics* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QString::fromLatin1(kAnalyticsCategory), action, label, value, true);
}

} // namespace

AccountsListFilter::AccountsListFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

// Every row is judged again: the former current account comes back into the list and the new one
// leaves it. Null lets all rows through.
void AccountsListFilter::setCurrent(AccountViewModel* current)
{
    current_ = current;
    invalidateFilter();
}

bool AccountsListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!current_)
        return true;
    const AccountViewModel* card = cardOfRow(sourceModel(), sourceRow, sourceParent);
    // Compares the engine accounts and not the card pointers; a row without a card is left out
    // while an account is current.
    return card && card->account() != current_->account();
}

// Builds the helper models from the bottom up, connects the signals and only then starts loading,
// because the progress handler uses the proxy settings and the lists. Settings may be null; the
// engine is then null too and nothing is loaded.
AccountsViewModel::AccountsViewModel(const QSharedPointer<SettingsViewModel>& settings, QObject* parent)
    : QObject(parent), list_(QSharedPointer<Base::NotifyList>::create()), settings_(settings),
      engine_(settings ? settings->context() : nullptr)
{
    // The login flow offers the default proxy for a new account.
    proxySettings_ = new ProxySettingsViewModel(engine_, list_, this);
    addAccountViewModel_ =
        new AddAccountViewModel(this, engine_, proxySettings_->defaultProxyViewModel(),
                                settings_ ? settings_->timing().loginRetryPause : std::nullopt, this);
    accountsModel_ = new Base::NotifyListModel(list_.data(),
                                               {QStringLiteral("username"), QStringLiteral("enabled")}, this);

    filteredAccounts_ = new AccountsListFilter(this);
    filteredAccounts_->setSourceModel(accountsModel_);
    filteredAccounts_->setDynamicSortFilter(false);
    filteredAccounts_->sort(0, Qt::AscendingOrder);
    filteredAccounts_->setDynamicSortFilter(true);
    // The role number is looked up by name in the model that assigned it. Sorting is by user name,
    // while list_ itself stays in the order the cards were added, so row numbers of the two
    // differ.
    filteredAccounts_->setSortRole(accountsModel_->roleNames().key("username", 0));

    enabledAccounts_ = new EnabledStateFilter(true, this);
    enabledAccounts_->setSourceModel(filteredAccounts_);
    disabledAccounts_ = new EnabledStateFilter(false, this);
    disabledAccounts_->setSourceModel(filteredAccounts_);

    // Queued, so the counts are announced after the code changing the list has returned, not
    // halfway through a reload or a removal.
    connections_ << connect(list_.data(), &Base::NotifyList::listChanged, this,
                            &AccountsViewModel::accountListChanged, Qt::QueuedConnection);
    if (Base::NetworkReachability* reachability = Base::NetworkReachability::instance())
        connections_ << connect(reachability, &Base::NetworkReachability::reachableUpdated, this,
                                &AccountsViewModel::networkReachableUpdated, Qt::QueuedConnection);
    if (settings_)
        connections_ << connect(settings_.data(), &SettingsViewModel::preventSleepEnabledChanged, this,
                                &AccountsViewModel::updatePreventSleep);
    startLoading();
}

// Releases the current account while the child models still exist, then cuts the connections by
// hand: QObject's own destructor would do that only after this class's members are gone.
AccountsViewModel::~AccountsViewModel()
{
    setCurrent(nullptr);
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    for (const QSharedPointer<AccountViewModel>& card : cards())
        disconnectAccount(card);
}

// Asks the engine to load and report progress to processContextLoading. Used for the first start
// and by retryLoading; without an engine it does nothing.
void AccountsViewModel::startLoading()
{
    if (!engine_)
        return;
    proxySettings_->setAccountsLoading(!loaded_);
    engine_->load(Base::Dispatch::executableInContextThread(
        this, [this](unsigned progress, velquor::instagramcommunity::CoreLoadingState state)
        { processContextLoading(progress, static_cast<int>(state)); }));
}

void AccountsViewModel::retryLoading()
{
    if (!loadFailed_)
        return;
    // Cleared before the new attempt, so the status leaves LoadFailedStatus and a second call is
    // ignored until loading fails again.
    loadFailed_ = false;
    emit initializationStatusChanged();
    startLoading();
}

// Handles each progress report. Finished is acted on once and repeated reports are ignored; other
// states move the progress, and Failed counts only while nothing has been loaded.
void AccountsViewModel::processContextLoading(unsigned progress, int state)
{
    using velquor::instagramcommunity::CoreLoadingState;
    if (state == static_cast<int>(CoreLoadingState::Finished))
    {
        if (loaded_)
            return;
        proxySettings_->onContextLoad();
        // The cards exist and one has been made current before loaded_ is set and the status
        // signal goes out, so whoever reacts to InitializedStatus finds the list filled.
        reloadAccounts();
        contextLoaded();
        loaded_ = true;
        loadFailed_ = false;
        proxySettings_->setAccountsLoading(false);
        emit initializationStatusChanged();
        return;
    }
    // From the remote settings on, the engine holds its stored connection
    // settings: Preferences show the default proxy while the rest loads (and
    // a change made there is not undone by an empty one).
    if (!proxyShown_ && state >= static_cast<int>(CoreLoadingState::RemoteSettings) &&
        state != static_cast<int>(CoreLoadingState::Failed))
    {
        proxyShown_ = true;
        proxySettings_->onContextLoad();
    }
    loadProgress_ = progress;
    emit loadProgressChanged();
    // A failed loading would otherwise leave the cover at 100 % for good.
    if (state == static_cast<int>(CoreLoadingState::Failed) && !loaded_)
    {
        loadFailed_ = true;
        emit initializationStatusChanged();
    }
}

// Returns a separate list of shared pointers, skipping entries that are no cards. Loops over it
// stay valid, and the cards alive, even if a slot changes list_ meanwhile.
QList<QSharedPointer<AccountViewModel>> AccountsViewModel::cards() const
{
    QList<QSharedPointer<AccountViewModel>> result;
    for (int i = 0; i < list_->count(); ++i)
        if (const auto card = list_->at<AccountViewModel>(i))
            result.append(card);
    return result;
}

void AccountsViewModel::appendCard(const QSharedPointer<AccountViewModel>& card)
{
    // Connected before it enters the list, so no signal is missed once others can reach the card.
    connectAccount(card);
    list_->append(card);
}

// Replaces the cards by new ones for the engine's accounts, then chooses the current one. Needs an
// engine, which the loading path has already tested.
void AccountsViewModel::reloadAccounts()
{
    // The old cards may be held elsewhere after the list lets go of them, so their signals are cut
    // first.
    for (const QSharedPointer<AccountViewModel>& card : cards())
        disconnectAccount(card);
    list_->clear();
    // The settings' own optional by address: GCC's -O2 takes a copy of it
    // here for maybe uninitialised.
    const std::optional<std::chrono::milliseconds>* retryPause =
        settings_ ? &settings_->timing().loginRetryPause : nullptr;
    for (const AccountPtr& account : engine_->accounts())
    {
        // Before the card's first check: the stored login waits as a new one does.
        if (retryPause && *retryPause)
            velquor::instagramcommunity::setLoginRetryPause(account, **retryPause);
        if (const QSharedPointer<AccountViewModel> card = createAccount(account))
            appendCard(card);
    }
    if (list_->isEmpty())
        return;
    // The account last chosen, as the person left it; else the first by name.
    const QString last = QSettings().value(QLatin1String(kCurrentAccountKey)).toString();
    for (const QSharedPointer<AccountViewModel>& card : cards())
    {
        // The match is exact. If the stored name is empty or no longer among the accounts, the
        // loop ends without a choice and the first by name is taken.
        if (!last.isEmpty() && card->username() == last)
        {
            setCurrent(card.data());
            return;
        }
    }
    // Row 0 of the sorted filter has to be translated to a row of list_: with cards added as
    // walrus, then badger, the filter starts with badger, which is row 1 in the list.
    const QModelIndex first = filteredAccounts_->mapToSource(filteredAccounts_->index(0, 0));
    if (first.isValid())
        setCurrent(list_->at<AccountViewModel>(first.row()).data());
}

int AccountsViewModel::accountCount() const
{
    return list_->count();
}

// Counted afresh at each call from the cards, as are the action totals below, so there is no
// stored number to keep in step.
int AccountsViewModel::enabledAccountCount() const
{
    int count = 0;
    for (const QSharedPointer<AccountViewModel>& card : cards())
        count += card->isEnabled() ? 1 : 0;
    return count;
}

int AccountsViewModel::actionsCount() const
{
    int count = 0;
    for (const QSharedPointer<AccountViewModel>& card : cards())
        count += card->actionsToComplete();
    return count;
}

int AccountsViewModel::finishedActionsCount() const
{
    int count = 0;
    for (const QSharedPointer<AccountViewModel>& card : cards())
        count += card->actionsFinished();
    return count;
}

// The order of the tests sets the priority: a finished loading outweighs everything, a failed one
// outweighs the network. Losing the connection after loading therefore does not change this
// status.
AccountsViewModel::InitializationStatus AccountsViewModel::initializationStatus() const
{
    if (loaded_)
        return InitializedStatus;
    if (loadFailed_)
        return LoadFailedStatus;
    return isNetworkReachable() ? LoadingStatus : NoInternetStatus;
}

bool AccountsViewModel::isNetworkReachable() const
{
    const Base::NetworkReachability* reachability = Base::NetworkReachability::instance();
    // Without a reachability monitor the network counts as present; otherwise the status would
    // remain NoInternetStatus with nothing to ever change it.
    return !reachability || reachability->isReachable();
}

void AccountsViewModel::checkInternetConnection()
{
    if (Base::NetworkReachability* reachability = Base::NetworkReachability::instance())
        reachability->checkNow();
}

// Switches the current card; null means none. The old card is paused before the new one is woken,
// so not more than one is active through this path. Calling it with the card already current does
// nothing.
void AccountsViewModel::setCurrent(AccountViewModel* account)
{
    if (account == current_.data())
        return;
    if (current_)
        current_->setPaused(true);
    current_ = account;
    filteredAccounts_->setCurrent(account);
    // None current is no choice (the view model going, an account removed
    // on the way to the next one).
    if (account)
        QSettings().setValue(QLatin1String(kCurrentAccountKey), account->username());
    emit currentChanged();
    // While the whole view is paused the new card stays paused; setPaused(false) wakes it later.
    // Waking also makes the card refresh its profile.
    if (account && !paused_)
        account->setPaused(false);
    // sharedFromThis needs the card to be held by a QSharedPointer already, as the entries of
    // list_ are.
    proxySettings_->currentAccountChanged(account ? account->sharedFromThis() : nullptr);
    const AccountPtr engineAccount = account ? account->account() : AccountPtr();
    if (picker_)
        picker_->setAccount(engineAccount);
    if (map_)
        map_->setAccount(engineAccount);
}

QObject* AccountsViewModel::customLocationPickerViewModel() const
{
    return picker_.data();
}

// Both models receive the current account at once, because setCurrent passes it on only when the
// choice changes and may have run before they were set. Either may be null.
void AccountsViewModel::setLocationModels(const QSharedPointer<CustomLocationPickerViewModel>& picker,
                                          const QSharedPointer<MapViewModel>& map)
{
    picker_ = picker;
    map_ = map;
    const AccountPtr engineAccount = current_ ? current_->account() : AccountPtr();
    if (picker_)
        picker_->setAccount(engineAccount);
    if (map_)
        map_->setAccount(engineAccount);
}

QObject* AccountsViewModel::proxySettings() const
{
    return proxySettings_;
}

void AccountsViewModel::setPaused(bool paused)
{
    if (paused != paused_)
    {
        paused_ = paused;
        emit pausedChanged();
    }
    // Runs even if the flag did not change, which puts each card into its proper state again: with
    // paused false only the current card is active, with true none is.
    for (const QSharedPointer<AccountViewModel>& card : cards())
        card->setPaused(paused ? true : card.data() != current_.data());
}

// Compares names in lower case, so Coast.Trip is refused when coast.trip is already in the list.
bool AccountsViewModel::addAccountCanAdd(const QString& userName)
{
    const QString name = userName.toLower();
    for (const QSharedPointer<AccountViewModel>& card : cards())
        if (card->username().toLower() == name)
            return false;
    return true;
}

// Takes over an account from the login flow: the engine stores it first, and only then does it get
// a card and become current. If storing fails the account is disposed of and the person is told.
void AccountsViewModel::addAccountAdd(AccountPtr account)
{
    if (!engine_ || !account)
        return;
    // A card for an account the engine did not store would vanish at the
    // next start and be run by nobody meanwhile.
    if (!engine_->addAccount(account))
    {
        velquor::instagramcommunity::disposeAccount(account);
        if (auto* centre = Notification::UserNotificationCenter::instance())
        {
            Notification::UserNotificationParams params;
            params.type = Notification::NotificationType::Error;
            params.title = tr("Account can't be added");
            params.description = tr("%1 could not be saved. Please try again or contact support.")
                                     .arg(QString::fromStdString(account->userName()));
            centre->pushNotification(Notification::UserNotification::create(std::move(params)), QString());
        }
        return;
    }
    const QSharedPointer<AccountViewModel> card = createAccount(account);
    if (!card)
        return;
    appendCard(card);
    setCurrent(card.data());
    newAccountAdded(card);
    // The value sent is the number of accounts including the new one, as the card is already in
    // the list.
    sendAnalytics(QStringLiteral("Add"),
                  account->isAuthTwoFactor() ? QStringLiteral(" | two factor") : QString(), list_->count());
}

void AccountsViewModel::addAccountEdited(const QSharedPointer<AccountViewModel>& account)
{
    // Compared by user name and not by pointer, so another card object with the same name does not
    // cause a switch.
    if (current_ && account && current_->username() != account->username())
        setCurrent(account.data());
    sendAnalytics(QStringLiteral("Edit"), QString(), boost::none);
}

// Does nothing here; it is called when the new card is in the list and already current.
void AccountsViewModel::newAccountAdded(const QSharedPointer<AccountViewModel>&) {}

// Does nothing here; it is called after the cards are built but before loaded_ is set, so
// initializationStatus does not yet report InitializedStatus at that point.
void AccountsViewModel::contextLoaded() {}

void AccountsViewModel::connectAccount(const QSharedPointer<AccountViewModel>& account)
{
    AccountViewModel* card = account.data();
    connect(card, &AccountViewModel::removeTriggered, this, &AccountsViewModel::accountRemoveTriggred);
    connect(card, &AccountViewModel::reloginRequested, this, &AccountsViewModel::accountReloginRequested);
    connect(card, &AccountViewModel::enabledChanged, this, &AccountsViewModel::enabledAccountCountChanged);
    connect(card, &AccountViewModel::unfinishedTaskCountChanged, this,
            &AccountsViewModel::accountUnfinishedTaskCountChanged);
    connect(card, &AccountViewModel::actionsToCompleteChanged, this, &AccountsViewModel::actionsCountChanged);
    connect(card, &AccountViewModel::actionsFinishedChanged, this,
            &AccountsViewModel::finishedActionsCountChanged);
}

// Cuts every connection from the card to this object, whatever the signal, so additions to
// connectAccount need no counterpart here.
void AccountsViewModel::disconnectAccount(const QSharedPointer<AccountViewModel>& account)
{
    disconnect(account.data(), nullptr, this, nullptr);
}

// Removes the card that sent the signal. It finds it through sender(), so it works only as a slot
// called by the card's signal; a card not in the list is left alone.
void AccountsViewModel::accountRemoveTriggred()
{
    auto* sender = qobject_cast<AccountViewModel*>(this->sender());
    const int index = sender ? list_->indexOf(sender) : -1;
    if (index >= 0)
    {
        const QSharedPointer<AccountViewModel> card = list_->at<AccountViewModel>(index);
        // The current account is released first, so the filters, proxy settings, picker and map
        // let go of it before the engine removes it.
        if (card.data() == current_.data())
            setCurrent(nullptr);
        // Any removal ends an open edit, without asking which account was being edited, and the
        // login flow returns to adding.
        if (addAccountViewModel_->mode() == AddAccountViewModel::EditMode)
        {
            addAccountViewModel_->reset();
            addAccountViewModel_->add();
        }
        if (engine_)
            engine_->removeAccount(card->account());
        disconnectAccount(card);
        list_->remove(index);
        if (!current_)
        {
            // After the removal the index points to the next card. Of three cards, removing number
            // 1 selects the former number 2; removing number 2 leaves a count of 2, so the last
            // one, number 1, is taken.
            if (index < list_->count())
                setCurrent(list_->at<AccountViewModel>(index).data());
            else if (!list_->isEmpty())
                setCurrent(list_->at<AccountViewModel>(list_->count() - 1).data());
        }
        // The card is still emitting: it goes once control is back in the
        // event loop.
        QMetaObject::invokeMethod(
            this, [card] {}, Qt::QueuedConnection);
    }
    emit unfinishedTasksCountChanged();
}

// Adds up all cards again instead of applying a difference, so the total is also right after cards
// were added or removed. The sum is stored because updatePreventSleep reads it.
void AccountsViewModel::accountUnfinishedTaskCountChanged()
{
    int count = 0;
    for (const QSharedPointer<AccountViewModel>& card : cards())
        count += card->unfinishedTaskCount();
    unfinishedTasksCount_ = count;
    emit unfinishedTasksCountChanged();
}

void AccountsViewModel::accountListChanged()
{
    emit accountCountChanged();
    accountUnfinishedTaskCountChanged();
}

void AccountsViewModel::accountReloginRequested()
{
    if (auto* card = qobject_cast<AccountViewModel*>(sender()))
        emit reloginRequested(card);
}

// Sleep is held off only while the option is on and tasks remain; in any other case the call lifts
// an earlier hold. With the option on and 0 unfinished tasks it passes false.
void AccountsViewModel::updatePreventSleep()
{
    if (!settings_ || !settings_->isPreventSleepAvailable())
        return;
    Base::SystemSleep::setPrevented(settings_->isPreventSleepEnabled() && unfinishedTasksCount_ > 0);
}

void AccountsViewModel::networkReachableUpdated()
{
    // Before loading ends the status depends on the network, so it has to be read again;
    // afterwards it does not.
    if (!loaded_)
        emit initializationStatusChanged();
    emit networkReachableChanged();
    auto* centre = Notification::UserNotificationCenter::instance();
    if (!centre)
        return;
    const QString id = QString::fromLatin1(kNoConnectionId);
    if (isNetworkReachable())
    {
        centre->closeNotification(id);
        return;
    }
    // Repeated reports of a lost connection leave the notification already shown in place.
    if (centre->contains(id))
        return;
    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.title = tr("Failed to establish connection");
    params.description = tr("Please re-connect to the Internet or contact support. Error code %1.").arg(1);
    params.pin = true;
    params.action = Notification::UserNotificationAction(
        tr("Refresh"),
        std::make_unique<Base::Action>(
            []
            {
                // The monitor is looked up when the action is used and nothing is captured, so the
                // notification may outlive this object.
                if (Base::NetworkReachability* reachability = Base::NetworkReachability::instance())
                    reachability->checkNow();
            }),
        true);
    centre->pushNotification(Notification::UserNotification::create(std::move(params)), id);
}

} // namespace ViewModel
} // namespace TandrelBase
