#pragma once

// The "Proxy" page of the settings: the default proxy for all traffic and
// each account's own proxy, which, while active, replaces the default for
// that account. Every change goes where it takes effect: the default proxy
// into the engine-wide connection settings, an account's into the account's
// own settings and its stored record, and the active one into Qt's
// application proxy. GUI thread only.
//
// The accounts are cards (QObjects in a Base::NotifyList) that expose their
// proxy as the property "proxyViewModel" (a ProxyViewModel made for the
// card's engine account).

#include <QObject>
#include <QSharedPointer>

#include <boost/shared_ptr.hpp>

#include <Base/ListChangedSignalArgs.h>

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace velquor
{
namespace instagramcommunity
{
class ApplicationContext;
}
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class ProxyViewModel;

class ProxySettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TandrelBase::ViewModel::ProxyViewModel* defaultProxy READ defaultProxy CONSTANT)
    Q_PROPERTY(Base::NotifyListModel* accountsListModel READ accountsListModel CONSTANT)
    // The engine is still loading the accounts: the list fills in after.
    Q_PROPERTY(bool accountsLoading READ accountsLoading NOTIFY accountsLoadingChanged)

public:
    ProxySettingsViewModel(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                           const QSharedPointer<Base::NotifyList>& accounts, QObject* parent = nullptr);
    ~ProxySettingsViewModel() override;

    ProxyViewModel* defaultProxy() const { return defaultProxy_.data(); }
    QSharedPointer<ProxyViewModel> defaultProxyViewModel() const { return defaultProxy_; }
    Base::NotifyListModel* accountsListModel() const { return model_; }

    // The engine has read its stored connection settings (early in its
    // loading): the default proxy takes the engine-wide record.
    void onContextLoad();
    bool accountsLoading() const { return accountsLoading_; }
    void setAccountsLoading(bool loading);

    // The card's proxy, null when it has none.
    static QSharedPointer<ProxyViewModel> proxyOf(QObject* card);

    // The card's own proxy becomes an empty one and the account follows the
    // default proxy again.
    Q_INVOKABLE void resetToDefault(int index);
    Q_INVOKABLE void openHowToGetProxy();

signals:
    void accountsLoadingChanged();

public slots:
    // A null card: no current account.
    void currentAccountChanged(const QSharedPointer<QObject>& current);

private slots:
    void accountProxyChanged();
    void defaultProxyChanged();
    void currentProxyChanged();
    void accountListChanged(const Base::ListChangedSignalArgs& args);

private:
    void applyApplicationProxy() const;

    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    QSharedPointer<Base::NotifyList> accounts_;
    Base::NotifyListModel* model_;
    QSharedPointer<ProxyViewModel> defaultProxy_;
    QSharedPointer<ProxyViewModel> currentProxy_;
    bool accountsLoading_ = false;
};

} // namespace ViewModel
} // namespace TandrelBase
