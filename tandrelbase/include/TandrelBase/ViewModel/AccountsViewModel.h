#pragma once

// The accounts column of the main window: it starts the engine's staged
// loading and shows its progress, keeps one card per engine account once
// loading has finished, the current account (the only running card), adds
// and removes accounts for the login flow, sums the cards' counters, keeps
// the computer awake while tasks wait, and reports a lost network as a
// pinned notification. Abstract: the application builds the cards. GUI
// thread only.

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <boost/shared_ptr.hpp>

#include "TandrelBase/ViewModel/AccountViewModel.h"
#include "TandrelBase/ViewModel/AddAccountViewModel.h"

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace TandrelBase
{
namespace ViewModel
{

class SettingsViewModel;

// The accounts other than the current one, sorted by user name.
class ProxySettingsViewModel;
class CustomLocationPickerViewModel;
class MapViewModel;
class AccountsListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit AccountsListFilter(QObject* parent = nullptr);
    void setCurrent(AccountViewModel* current);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QPointer<AccountViewModel> current_;
};

class AccountsViewModel : public QObject, public AddAccountDelegate
{
    Q_OBJECT
    Q_PROPERTY(QSortFilterProxyModel* disabledAccounts READ disabledAccounts CONSTANT)
    Q_PROPERTY(QSortFilterProxyModel* enabledAccounts READ enabledAccounts CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::AccountsListFilter* filteredAccounts READ filteredAccounts CONSTANT)
    Q_PROPERTY(Base::NotifyListModel* accounts READ accounts CONSTANT)
    Q_PROPERTY(int accountCount READ accountCount NOTIFY accountCountChanged)
    Q_PROPERTY(int enabledAccountCount READ enabledAccountCount NOTIFY enabledAccountCountChanged)
    // The proxy settings: the default proxy and each account's.
    Q_PROPERTY(QObject* proxySettings READ proxySettings CONSTANT)
    Q_PROPERTY(
        TandrelBase::ViewModel::AccountViewModel* current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(
        TandrelBase::ViewModel::AddAccountViewModel* addAccountViewModel READ addAccountViewModel CONSTANT)
    Q_PROPERTY(int actionsCount READ actionsCount NOTIFY actionsCountChanged)
    Q_PROPERTY(int finishedActionsCount READ finishedActionsCount NOTIFY finishedActionsCountChanged)
    Q_PROPERTY(int unfinishedTasksCount READ unfinishedTasksCount NOTIFY unfinishedTasksCountChanged)
    Q_PROPERTY(uint loadProgress READ loadProgress NOTIFY loadProgressChanged)
    Q_PROPERTY(InitializationStatus initializationStatus READ initializationStatus NOTIFY
                   initializationStatusChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool networkReachable READ isNetworkReachable NOTIFY networkReachableChanged)
    // The application's location picker (null when it has none).
    Q_PROPERTY(QObject* customLocationPickerViewModel READ customLocationPickerViewModel CONSTANT)

public:
    using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;

    enum InitializationStatus
    {
        LoadingStatus = 0,
        NoInternetStatus = 1,
        InitializedStatus = 2,
        // The engine's loading ended in a failure; retryLoading() asks again.
        LoadFailedStatus = 3,
    };
    Q_ENUM(InitializationStatus)

    // Starts the engine's loading.
    AccountsViewModel(const QSharedPointer<SettingsViewModel>& settings, QObject* parent = nullptr);
    ~AccountsViewModel() override;

    QSortFilterProxyModel* disabledAccounts() const { return disabledAccounts_; }
    QSortFilterProxyModel* enabledAccounts() const { return enabledAccounts_; }
    AccountsListFilter* filteredAccounts() const { return filteredAccounts_; }
    Base::NotifyListModel* accounts() const { return accountsModel_; }
    int accountCount() const;
    int enabledAccountCount() const;
    QObject* proxySettings() const;
    AccountViewModel* current() const { return current_.data(); }
    void setCurrent(AccountViewModel* account);
    AddAccountViewModel* addAccountViewModel() const { return addAccountViewModel_; }
    int actionsCount() const;
    int finishedActionsCount() const;
    int unfinishedTasksCount() const { return unfinishedTasksCount_; }
    uint loadProgress() const { return loadProgress_; }
    InitializationStatus initializationStatus() const;
    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    bool isNetworkReachable() const;
    QObject* customLocationPickerViewModel() const;
    // The cards in engine order.
    QList<QSharedPointer<AccountViewModel>> cards() const;

    Q_INVOKABLE void checkInternetConnection();
    // After a failed loading: asks the engine to load again.
    Q_INVOKABLE void retryLoading();
    void updatePreventSleep();

    bool addAccountCanAdd(const QString& userName) override;
    void addAccountAdd(AccountPtr account) override;
    void addAccountEdited(const QSharedPointer<AccountViewModel>& account) override;

signals:
    void accountCountChanged();
    void currentChanged();
    void unfinishedTasksCountChanged();
    void actionsCountChanged();
    void finishedActionsCountChanged();
    void loadProgressChanged();
    void initializationStatusChanged();
    void pausedChanged();
    void reloginRequested(TandrelBase::ViewModel::AccountViewModel* account);
    void enabledAccountCountChanged();
    void networkReachableChanged();

protected slots:
    virtual void accountRemoveTriggred();
    virtual void accountUnfinishedTaskCountChanged();
    void accountListChanged();
    void accountReloginRequested();
    void networkReachableUpdated();

protected:
    virtual void newAccountAdded(const QSharedPointer<AccountViewModel>& account);
    virtual QSharedPointer<AccountViewModel> createAccount(const AccountPtr& account) const = 0;
    virtual void connectAccount(const QSharedPointer<AccountViewModel>& account);
    virtual void disconnectAccount(const QSharedPointer<AccountViewModel>& account);
    virtual void contextLoaded();

    const QSharedPointer<SettingsViewModel>& settings() const { return settings_; }
    // Both follow the current account; set once, by the constructor of the
    // application's list.
    void setLocationModels(const QSharedPointer<CustomLocationPickerViewModel>& picker,
                           const QSharedPointer<MapViewModel>& map);

private:
    void startLoading();
    void processContextLoading(unsigned progress, int state);
    void reloadAccounts();
    void appendCard(const QSharedPointer<AccountViewModel>& card);

    QSharedPointer<Base::NotifyList> list_;
    QSharedPointer<SettingsViewModel> settings_;
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    ProxySettingsViewModel* proxySettings_;
    QSharedPointer<CustomLocationPickerViewModel> picker_;
    QSharedPointer<MapViewModel> map_;
    AddAccountViewModel* addAccountViewModel_;
    Base::NotifyListModel* accountsModel_;
    AccountsListFilter* filteredAccounts_;
    QSortFilterProxyModel* enabledAccounts_;
    QSortFilterProxyModel* disabledAccounts_;
    QPointer<AccountViewModel> current_;
    int unfinishedTasksCount_ = 0;
    uint loadProgress_ = 0;
    bool loaded_ = false;
    bool loadFailed_ = false;
    bool proxyShown_ = false;
    bool paused_ = false;
    QList<QMetaObject::Connection> connections_;
};

} // namespace ViewModel
} // namespace TandrelBase
