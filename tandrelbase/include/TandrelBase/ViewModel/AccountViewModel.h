#pragma once

// One managed Instagram account's card: its profile, whether its stored login
// works (checked on a timer), whether it is enabled, and its proxy. Abstract:
// the application supplies the task counters. GUI thread only; engine replies
// reach it through Base::Dispatch and are dropped once the card is gone.

#include <QDateTime>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

class QTimer;

#include <Base/InheritableEnableSharedFromThis.h>
#include <TandrelBase/ViewModel/Timing.h>

namespace velquor
{
namespace instagramcommunity
{
class Account;
class ApplicationContext;
class User;
} // namespace instagramcommunity
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class ProxyViewModel;

class AccountViewModel : public QObject, public Base::InheritableEnableSharedFromThis<AccountViewModel>
{
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QString fullname READ fullname NOTIFY fullnameChanged)
    Q_PROPERTY(QString biography READ biography NOTIFY biographyChanged)
    Q_PROPERTY(QString externalUrl READ externalUrl NOTIFY externalUrlChanged)
    Q_PROPERTY(int mediaCount READ mediaCount NOTIFY mediaCountChanged)
    Q_PROPERTY(int followersCount READ followersCount NOTIFY followersCountChanged)
    Q_PROPERTY(int followingCount READ followingCount NOTIFY followingCountChanged)
    Q_PROPERTY(float ffRatio READ ffRatio NOTIFY ffRatioChanged)
    Q_PROPERTY(TokenState tokenState READ tokenState NOTIFY tokenStateChanged)
    // The account's own proxy view model.
    Q_PROPERTY(QObject* proxyViewModel READ proxyViewModel CONSTANT)
    Q_PROPERTY(int unfinishedTaskCount READ unfinishedTaskCount NOTIFY unfinishedTaskCountChanged)
    Q_PROPERTY(int actionsToComplete READ actionsToComplete NOTIFY actionsToCompleteChanged)
    Q_PROPERTY(int actionsFinished READ actionsFinished NOTIFY actionsFinishedChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;
    using EnginePtr = boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>;

    enum TokenState
    {
        ValidTokenState = 0,
        InvalidTokenState = 1,
    };
    Q_ENUM(TokenState)

    // Starts the first login check at once; later checks and profile
    // fetches follow timing.
    AccountViewModel(const AccountPtr& account, const EnginePtr& engine, const AccountTiming& timing,
                     QObject* parent = nullptr);
    ~AccountViewModel() override;

    QString picture() const;
    QString username() const;
    QString fullname() const;
    QString biography() const;
    QString externalUrl() const;
    int mediaCount() const;
    int followersCount() const;
    int followingCount() const;
    // -1 without a user, without both counts, or with 999 followers or fewer.
    float ffRatio() const;
    TokenState tokenState() const { return tokenState_; }
    QObject* proxyViewModel() const;
    bool isPaused() const { return paused_; }
    bool isEnabled() const;
    void setEnabled(bool enabled);

    virtual int unfinishedTaskCount() const = 0;
    virtual int actionsToComplete() const = 0;
    virtual int actionsFinished() const = 0;
    virtual void setPaused(bool paused);

    AccountPtr account() const { return account_; }
    QString token() const;
    // Logs the card's account in with a session of the login flow.
    void setToken(const QString& token);
    // Whether a login check has completed.
    bool isAuthorizationKnown() const { return authorizationKnown_; }

    Q_INVOKABLE void remove();
    // Only an https address on the site's own host is opened.
    Q_INVOKABLE void showOnInstagram();

signals:
    void pictureChanged();
    void fullnameChanged();
    void biographyChanged();
    void externalUrlChanged();
    void mediaCountChanged();
    void followersCountChanged();
    void followingCountChanged();
    void ffRatioChanged();
    void tokenStateChanged();
    void authorizationChanged();
    void processStateChanged();
    void unfinishedTaskCountChanged();
    void actionsToCompleteChanged();
    void actionsFinishedChanged();
    void pausedChanged();
    void removeTriggered();
    void reloginRequested();
    void enabledChanged();

protected slots:
    void refresh();
    void checkAuthCompleted(const AccountPtr& account, bool needUpdateAccount = false,
                            bool reloginRequired = false);
    void refreshCompleted();

protected:
    const EnginePtr& engine() const { return engine_; }

private:
    boost::shared_ptr<velquor::instagramcommunity::User> user() const;
    void checkAuth();
    void applyPendingToken();
    void showReloginNotification();
    // A check that the proxy it went through failed (nothing listening, an
    // unknown host, its handshake or credentials refused) is said in a
    // pinned notification naming that proxy; any other end takes it away.
    void sayProxyFailure();

    AccountPtr account_;
    EnginePtr engine_;
    QSharedPointer<ProxyViewModel> proxy_;
    TokenState tokenState_ = ValidTokenState;
    bool authorizationKnown_ = false;
    // The last check failed at the proxy in the way (its notification is up).
    bool proxyFailing_ = false;
    bool paused_ = true;
    QDateTime lastRefresh_;
    AccountTiming timing_;
    // The next login check; re-armed, never doubled, and gone with the card.
    QTimer* checkTimer_;
    bool checking_ = false;
    // A profile fetch held back while the check ran: a check that keeps the
    // session refreshes the profile itself; after any other, it goes then.
    bool refreshAfterCheck_ = false;
    // A session the user gave that the engine has not taken yet: it refuses
    // one while another login step of the account runs.
    QString pendingToken_;
    bool applying_ = false;
};

} // namespace ViewModel
} // namespace TandrelBase
