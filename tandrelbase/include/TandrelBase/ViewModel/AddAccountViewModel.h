#pragma once

// The login state machine behind the login screen: in add mode it logs a new
// account in and hands it to its delegate, in edit mode it logs a listed
// account in again and gives that card the new session. It walks the
// engine's login: password, two-factor code, verification choice and code.
// GUI thread only; engine replies arrive through Base::Dispatch.

#include <chrono>
#include <optional>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{
class Account;
class ApplicationContext;
} // namespace instagramcommunity
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class AccountViewModel;

// A login step's failure that the site's answer did not decide (the
// transport's, a proxy's refusal, or a server error's status), in words;
// empty for none and for the site's refusals (4xx), which are its own word.
// failedAtProxy: the failure came at the proxy (lastLoginFailedAtProxy).
QString loginConnectionFailure(const boost::system::error_code& error, bool failedAtProxy);

// The proxy ("address:port") that a failed login step went through, when
// that proxy is what failed; empty for a failure of the site or the way to
// it (failedAtProxy as above). Logins and session checks take the engine's
// connection: the default proxy, never an account's own.
QString failedLoginProxy(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                         const boost::system::error_code& error, bool failedAtProxy);

// How the login flow reports its results (the accounts list implements it).
class AddAccountDelegate
{
public:
    virtual ~AddAccountDelegate() = default;
    virtual bool addAccountCanAdd(const QString& userName) = 0;
    virtual void addAccountAdd(boost::shared_ptr<velquor::instagramcommunity::Account> account) = 0;
    virtual void addAccountEdited(const QSharedPointer<AccountViewModel>& account) = 0;
};

class AddAccountViewModel : public QObject
{
    Q_OBJECT
    // The default proxy of the proxy settings; null until the proxy screens join.
    Q_PROPERTY(QObject* defaultProxy READ defaultProxy CONSTANT)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString twoFactorSms READ twoFactorSms WRITE setTwoFactorSms NOTIFY twoFactorSmsChanged)
    Q_PROPERTY(QString twoFactorPhone READ twoFactorPhone NOTIFY twoFactorPhoneChanged)
    Q_PROPERTY(QString twoFactorMessage READ twoFactorMessage NOTIFY twoFactorMessageChanged)
    Q_PROPERTY(QStringList checkPointData READ checkPointData NOTIFY checkPointDataChanged)
    Q_PROPERTY(
        QString checkPointCode READ checkPointCode WRITE setCheckPointCode NOTIFY checkPointCodeChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    // Why the last step failed when the site's answer did not decide it: the
    // transport's message (no connection, a proxy that refused or went
    // silent, a time-out) or the status of a server error; empty otherwise.
    Q_PROPERTY(QString connectionError READ connectionError NOTIFY connectionErrorChanged)
    // The proxy that failing step went through ("host:port"); empty when it
    // went straight to the site or did not fail on the way.
    Q_PROPERTY(QString connectionProxy READ connectionProxy NOTIFY connectionErrorChanged)

public:
    using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;
    using EnginePtr = boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>;

    enum Mode
    {
        AddMode = 0,
        EditMode = 1,
    };
    Q_ENUM(Mode)

    enum State
    {
        NoneState = 0,
        ValidatingState = 1,
        ValidState = 2,
        InvalidUsernameState = 3,
        InvalidPasswordState = 4,
        TwoFactorState = 5,
        ValidatingTwoFactorState = 6,
        InvalidTwoFactorState = 7,
        CheckPointSelectState = 8,
        ValidatingCheckPointSelectState = 9,
        CheckPointConfirmState = 10,
        ValidatingCheckPointConfirmState = 11,
        InvalidCheckPointState = 12,
    };
    Q_ENUM(State)

    // The delegate may be null; it must outlive this object. A login that
    // meets a failing site asks again after loginRetryPause, or after the
    // engine's own pause when it is unset.
    AddAccountViewModel(AddAccountDelegate* delegate, const EnginePtr& engine,
                        const QSharedPointer<QObject>& defaultProxy,
                        std::optional<std::chrono::milliseconds> loginRetryPause = std::nullopt,
                        QObject* parent = nullptr);
    ~AddAccountViewModel() override;

    QObject* defaultProxy() const { return defaultProxy_.data(); }
    QString username() const { return username_; }
    void setUsername(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    QString twoFactorSms() const { return twoFactorSms_; }
    void setTwoFactorSms(const QString& value);
    QString twoFactorPhone() const;
    QString twoFactorMessage() const;
    QStringList checkPointData() const;
    QString checkPointCode() const { return checkPointCode_; }
    void setCheckPointCode(const QString& value);
    State state() const { return state_; }
    Mode mode() const { return mode_; }
    QString connectionError() const { return connectionError_; }
    QString connectionProxy() const { return connectionProxy_; }
    void setMode(Mode mode);
    void setState(State state);
    // The account of the login under way; null when none.
    AccountPtr pendingAccount() const { return pending_; }

    Q_INVOKABLE void add();
    Q_INVOKABLE void edit(TandrelBase::ViewModel::AccountViewModel* accountViewModel);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void twoFactorSignIn();
    Q_INVOKABLE void twoFactorResend();
    Q_INVOKABLE void checkPointSelect(int index);
    Q_INVOKABLE void checkPointConfirm();
    // Hands the logged-in account over, then forgets the password and the
    // account; the state stays valid.
    Q_INVOKABLE void apply();

signals:
    void usernameChanged();
    void passwordChanged();
    void twoFactorSmsChanged();
    void twoFactorPhoneChanged();
    void twoFactorMessageChanged();
    void checkPointDataChanged();
    void checkPointCodeChanged();
    void modeChanged();
    void stateChanged();
    void connectionErrorChanged();

private slots:
    void authCompleted(const AccountPtr& account);

private:
    // The engine's callback for the next reply, bound to this object.
    boost::function<void(const AccountPtr&)> replyHandler();
    void dropPending();
    void setConnectionError(const QString& text, const QString& proxy = QString());
    // The proxy the pending account's requests go through, "host:port";
    // empty when they go straight to the site.

    AddAccountDelegate* delegate_;
    EnginePtr engine_;
    QSharedPointer<QObject> defaultProxy_;
    std::optional<std::chrono::milliseconds> loginRetryPause_;
    AccountPtr pending_;
    QSharedPointer<AccountViewModel> edited_;
    QString username_;
    QString password_;
    QString twoFactorSms_;
    QString checkPointCode_;
    QString connectionError_;
    QString connectionProxy_;
    Mode mode_ = AddMode;
    State state_ = NoneState;
};

} // namespace ViewModel
} // namespace TandrelBase
