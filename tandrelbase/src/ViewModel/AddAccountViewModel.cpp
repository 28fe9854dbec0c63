/*
 * Carries one account login from the typed name and password to a logged-in account, either for a
 * new account or to renew the session of an existing card. signIn() creates the pending account,
 * and the replies to its requests come back to authCompleted(), which picks the next step from
 * state_ and from what the account reports. The two-factor and checkpoint methods each act in one
 * state, so a repeated click while a request runs does nothing. apply() ends the flow by handing
 * over the account or its session, while editing the name or password drops the pending login.
 */
#include "TandrelBase/ViewModel/AddAccountViewModel.h"

#include <QCoreApplication>

#include <boost/asio/error.hpp>

#include <Base/Dispatch.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/ProxyFailure.h>
#include <velquor/instagramcommunity/accounts/AccountDisposal.h>
#include <velquor/instagramcommunity/accounts/AccountLoginError.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include "TandrelBase/ViewModel/AccountViewModel.h"

#include "details/ProxyText.h"
#include "details/Utf8.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// Codes are often typed in groups, so "123 456" becomes "123456". Only the plain space is removed;
// tabs and other blanks stay.
QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

} // namespace

// An empty result means the login did not fail on the connection, and authCompleted() relies on
// that. A status of 400 from the site gives empty text, since the site did answer, while 502, or
// the same 400 met at the proxy, gives a message.
QString loginConnectionFailure(const boost::system::error_code& error, bool failedAtProxy)
{
    if (!error)
        return QString();
    if (!failedAtProxy && error.category() == velquor::http::get_http_error_category() && error.value() < 500)
        return QString();
    // A request given up after its time-out ends "aborted": nobody cancelled it.
    if (error == boost::asio::error::operation_aborted || error == boost::asio::error::timed_out)
        return QCoreApplication::translate("AddAccountViewModel", "no answer in time");
    return fromUtf8(error.message());
}

// The address is looked up when the reply is handled, and only for an error that counts as a proxy
// failure; otherwise the result is empty and no proxy gets named.
QString failedLoginProxy(const boost::shared_ptr<velquor::instagramcommunity::ApplicationContext>& engine,
                         const boost::system::error_code& error, bool failedAtProxy)
{
    if (!engine || !velquor::http::isProxyFailure(error, failedAtProxy))
        return QString();
    const auto settings = engine->connectionSettings();
    return settings ? proxyAddress(settings->proxy()) : QString();
}

// An empty loginRetryPause leaves the retry pause of created accounts untouched; signIn() sets it
// only when a value was given.
AddAccountViewModel::AddAccountViewModel(AddAccountDelegate* delegate, const EnginePtr& engine,
                                         const QSharedPointer<QObject>& defaultProxy,
                                         std::optional<std::chrono::milliseconds> loginRetryPause,
                                         QObject* parent)
    : QObject(parent), delegate_(delegate), engine_(engine), defaultProxy_(defaultProxy),
      loginRetryPause_(loginRetryPause)
{
}

AddAccountViewModel::~AddAccountViewModel()
{
    dropPending();
}

// The requests of the flow all share this handler, so a reply does not say which request it
// answers. authCompleted() works that out from state_, which is why the state has to be set before
// a request starts.
boost::function<void(const AddAccountViewModel::AccountPtr&)> AddAccountViewModel::replyHandler()
{
    return Base::Dispatch::executableInContextThread(
        this, Base::Dispatch::bind(&AddAccountViewModel::authCompleted, this));
}

// An account of a login that nobody took over; a reply still under way
// finds it disposed.
void AddAccountViewModel::dropPending()
{
    if (pending_)
        velquor::instagramcommunity::disposeAccount(pending_);
    pending_.reset();
    // The error text described the login that has just been dropped, so it goes with it.
    setConnectionError(QString());
}

// Text and proxy are compared as a pair and announced by one signal: the same text with another
// proxy still counts as a change.
void AddAccountViewModel::setConnectionError(const QString& text, const QString& proxy)
{
    if (text == connectionError_ && proxy == connectionProxy_)
        return;
    connectionError_ = text;
    connectionProxy_ = proxy;
    emit connectionErrorChanged();
}

// The pending account was created for the old name, so a real change drops it and returns to the
// state from which signIn() starts. Setting the same value again returns early and leaves a
// running login alone.
void AddAccountViewModel::setUsername(const QString& value)
{
    if (value == username_)
        return;
    username_ = value;
    emit usernameChanged();
    dropPending();
    setState(NoneState);
}

void AddAccountViewModel::setPassword(const QString& value)
{
    if (value == password_)
        return;
    password_ = value;
    emit passwordChanged();
    dropPending();
    setState(NoneState);
}

// Editing a rejected code leads back to TwoFactorState, the one state in which twoFactorSignIn()
// sends a code.
void AddAccountViewModel::setTwoFactorSms(const QString& value)
{
    if (value == twoFactorSms_)
        return;
    twoFactorSms_ = value;
    emit twoFactorSmsChanged();
    if (state_ == InvalidTwoFactorState)
        setState(TwoFactorState);
}

// As with the two-factor code, an edit after a rejection reopens the step so that
// checkPointConfirm() accepts the next try.
void AddAccountViewModel::setCheckPointCode(const QString& value)
{
    if (value == checkPointCode_)
        return;
    checkPointCode_ = value;
    emit checkPointCodeChanged();
    if (state_ == InvalidCheckPointState)
        setState(CheckPointConfirmState);
}

QString AddAccountViewModel::twoFactorPhone() const
{
    return pending_ && pending_->isAuthTwoFactor() ? fromUtf8(pending_->authTwoFactorPhone()) : QString();
}

QString AddAccountViewModel::twoFactorMessage() const
{
    return pending_ && pending_->isAuthTwoFactor() ? fromUtf8(pending_->authTwoFactorMessage()) : QString();
}

// Built afresh from the pending account on each call, and empty unless that account waits at a
// checkpoint. authCompleted() emits checkPointDataChanged when a new choice is due.
QStringList AddAccountViewModel::checkPointData() const
{
    QStringList result;
    if (pending_ && pending_->isCheckpointRequired())
        for (const std::string& entry : pending_->checkpointData())
            result.append(fromUtf8(entry));
    return result;
}

void AddAccountViewModel::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged();
}

void AddAccountViewModel::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void AddAccountViewModel::add()
{
    // With no edited card, apply() hands the finished login to the delegate as a new account.
    edited_.reset();
    setMode(AddMode);
    setUsername(QString());
    setPassword(QString());
    setCheckPointCode(QString());
    setTwoFactorSms(QString());
    // Comes last because clearing a code can move a rejected state back to its entry step.
    setState(NoneState);
}

// Keeps a strong reference to the card, so it is still there when apply() gives it the new
// session. The name is filled in from the card and the password has to be typed again.
void AddAccountViewModel::edit(AccountViewModel* accountViewModel)
{
    if (!accountViewModel)
        return;
    edited_ = accountViewModel->sharedFromThis();
    setMode(EditMode);
    setUsername(accountViewModel->username());
    setPassword(QString());
    setCheckPointCode(QString());
    setTwoFactorSms(QString());
    setState(NoneState);
}

// Mode and edited card stay as they are, so in edit mode the card's name also stays in the field.
void AddAccountViewModel::reset()
{
    if (mode_ == AddMode)
        setUsername(QString());
    setPassword(QString());
    setCheckPointCode(QString());
    setTwoFactorSms(QString());
    // The setters above return early when a field is already empty, so they cannot be relied on to
    // drop the login.
    dropPending();
    setState(NoneState);
}

void AddAccountViewModel::signIn()
{
    if (state_ != NoneState && state_ != InvalidUsernameState && state_ != InvalidPasswordState)
        return;
    // Only a new account's name is put to the delegate; the name of an edited card is not checked
    // here.
    if (mode_ == AddMode && delegate_ && !delegate_->addAccountCanAdd(username_))
    {
        setState(InvalidUsernameState);
        return;
    }
    if (!engine_)
        return;
    setState(ValidatingState);
    dropPending();
    pending_ = engine_->createAccount(username_.toStdString());
    if (!pending_)
    {
        setState(InvalidPasswordState);
        return;
    }
    if (loginRetryPause_)
        velquor::instagramcommunity::setLoginRetryPause(pending_, *loginRetryPause_);
    pending_->auth(username_.toStdString(), password_.toStdString(), replyHandler());
}

void AddAccountViewModel::twoFactorSignIn()
{
    if (state_ != TwoFactorState || !pending_ || !pending_->isAuthTwoFactor())
        return;
    setConnectionError(QString());
    // Set before the request: a reply that still asks for a second factor in this state means the
    // code was rejected.
    setState(ValidatingTwoFactorState);
    // Assigned past the setter, so the cleaned code is stored without a change signal.
    twoFactorSms_ = withoutSpaces(twoFactorSms_);
    pending_->authTwoFactor(twoFactorSms_.toStdString(), replyHandler());
}

// The state stays TwoFactorState, so a reply that still asks for the code leaves the user at the
// entry step instead of marking the code as rejected.
void AddAccountViewModel::twoFactorResend()
{
    if (state_ != TwoFactorState || !pending_ || !pending_->isAuthTwoFactor())
        return;
    setTwoFactorSms(QString());
    setConnectionError(QString());
    pending_->authTwoFactorResend(replyHandler());
}

// The validating state lets authCompleted() tell the answer to this choice from the first
// checkpoint demand, which would ask for the choice again.
void AddAccountViewModel::checkPointSelect(int index)
{
    if (state_ != CheckPointSelectState || !pending_ || !pending_->isCheckpointRequired())
        return;
    setConnectionError(QString());
    setState(ValidatingCheckPointSelectState);
    pending_->checkpointSelect(index, replyHandler());
}

void AddAccountViewModel::checkPointConfirm()
{
    if (state_ != CheckPointConfirmState || !pending_ || !pending_->isCheckpointRequired())
        return;
    setConnectionError(QString());
    setState(ValidatingCheckPointConfirmState);
    checkPointCode_ = withoutSpaces(checkPointCode_);
    pending_->checkpointConfirm(checkPointCode_.toStdString(), replyHandler());
}

// Checks run from the most specific outcome to the least: checkpoint, two-factor, success, then a
// failed password. A reply that finds no pending account ends as a failed sign-in.
void AddAccountViewModel::authCompleted(const AccountPtr&)
{
    if (!pending_)
    {
        setState(InvalidPasswordState);
        return;
    }
    const bool authorized = pending_->authorized();
    // A successful login is given an empty error, so the call below clears any message left from
    // an earlier attempt.
    const boost::system::error_code error =
        authorized ? boost::system::error_code() : velquor::instagramcommunity::lastLoginError(pending_);
    const bool atProxy = !authorized && velquor::instagramcommunity::lastLoginFailedAtProxy(pending_);
    const QString failure = loginConnectionFailure(error, atProxy);
    setConnectionError(failure, failure.isEmpty() ? QString() : failedLoginProxy(engine_, error, atProxy));
    if (pending_->isCheckpointRequired() && !authorized)
    {
        // The choice never reached the site: it is asked again, not the code.
        if (state_ == ValidatingCheckPointSelectState && !failure.isEmpty())
        {
            setState(CheckPointSelectState);
        }
        else if (state_ == ValidatingCheckPointConfirmState)
        {
            // A failed connection ends here too; the connection error set above then tells it
            // apart from a wrong code.
            setState(InvalidCheckPointState);
        }
        else if (state_ == ValidatingCheckPointSelectState)
        {
            // The choice went through without a connection failure, so the code is asked for next.
            setState(CheckPointConfirmState);
        }
        else
        {
            // The first demand, typically from ValidatingState: the user has to choose, so the
            // options are announced as well.
            setState(CheckPointSelectState);
            emit checkPointDataChanged();
        }
        return;
    }
    if (pending_->isAuthTwoFactor() && !authorized)
    {
        if (state_ == ValidatingTwoFactorState)
        {
            setState(InvalidTwoFactorState);
            emit twoFactorMessageChanged();
        }
        else
        {
            setState(TwoFactorState);
            emit twoFactorPhoneChanged();
        }
        return;
    }
    if (authorized)
    {
        setCheckPointCode(QString());
        setState(ValidState);
        return;
    }
    // Covers what is left, connection failures included; for those the connection error is filled
    // in beside this state.
    setState(InvalidPasswordState);
}

// Works once per login: both branches leave pending_ empty, so a second call returns at the check.
void AddAccountViewModel::apply()
{
    if (state_ != ValidState || !pending_ || !pending_->authorized())
        return;
    if (edited_)
    {
        const QSharedPointer<AccountViewModel> card = edited_;
        edited_.reset();
        // The card logs its own account in with the session.
        card->setToken(fromUtf8(pending_->sessionId()));
        if (delegate_)
            delegate_->addAccountEdited(card);
        // The card only needed the session id, so the account used to obtain it is disposed.
        dropPending();
    }
    else
    {
        const AccountPtr account = pending_;
        // Let go without dropPending(), which would dispose the account the delegate is about to
        // receive.
        pending_.reset();
        if (delegate_)
            delegate_->addAccountAdd(account);
        else
            velquor::instagramcommunity::disposeAccount(account);
    }
    // Neither the password nor the logged-in account stays behind the
    // closed screen; the state stays valid until the next flow starts.
    if (!password_.isEmpty())
    {
        // setPassword() would also reset the state to NoneState, so the field is cleared directly.
        password_.clear();
        emit passwordChanged();
    }
}

} // namespace ViewModel
} // namespace TandrelBase
