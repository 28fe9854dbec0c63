#pragma once

// One proxy as the screens see it: a copy of a proxy record (the default
// proxy of the whole application, or one account's own) with the form the
// user types into. It never talks to the engine: it announces changes with
// proxyChanged and the proxy settings carry them on. GUI thread only; always
// held by a QSharedPointer.

#include <QEnableSharedFromThis>
#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpProxySettings.h>

namespace Gui
{
class ListModelWithIndex;
}

namespace velquor
{
namespace instagramcommunity
{
class Account;
}
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

// What the user is typing until "Save" applies it or "Cancel" reloads it.
class SetupProxyViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Gui::ListModelWithIndex* proxyTypeList READ proxyTypeList CONSTANT)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)

public:
    explicit SetupProxyViewModel(QObject* parent = nullptr);

    // Rows "http", "https", "SOCKS5"; the first is current at the start.
    Gui::ListModelWithIndex* proxyTypeList() const { return proxyTypeList_; }
    QString host() const { return host_; }
    QString port() const { return port_; }
    QString login() const { return login_; }
    QString password() const { return password_; }
    void setHost(const QString& value);
    void setPort(const QString& value);
    void setLogin(const QString& value);
    void setPassword(const QString& value);

signals:
    void hostChanged();
    void portChanged();
    void loginChanged();
    void passwordChanged();

private:
    Gui::ListModelWithIndex* proxyTypeList_;
    QString host_;
    QString port_;
    QString login_;
    QString password_;
};

class ProxyViewModel : public QObject, public QEnableSharedFromThis<ProxyViewModel>
{
    Q_OBJECT
    Q_PROPERTY(
        TandrelBase::ViewModel::SetupProxyViewModel* setupProxyViewmodel READ setupProxyViewModel CONSTANT)
    Q_PROPERTY(bool proxyDefined READ isProxyDefined NOTIFY proxyDefinedChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool usingDefaultProxy READ isUsingDefaultProxy WRITE setUsingDefaultProxy NOTIFY
                   usingDefaultProxyChanged)
    Q_PROPERTY(ProxyType proxyType READ proxyType NOTIFY proxyChanged)
    Q_PROPERTY(QString host READ host NOTIFY proxyChanged)
    Q_PROPERTY(QString port READ port NOTIFY proxyChanged)
    Q_PROPERTY(QString login READ login NOTIFY proxyChanged)
    Q_PROPERTY(QString password READ password NOTIFY proxyChanged)

public:
    enum ProxyType
    {
        AutoDetect = -1,
        HTTP = 0,
        HTTPS = 1,
        SOCKS4 = 2,
        SOCKS5 = 3,
    };
    Q_ENUM(ProxyType)

    // Null account: the default proxy.
    explicit ProxyViewModel(const boost::shared_ptr<velquor::instagramcommunity::Account>& account,
                            QObject* parent = nullptr);
    ~ProxyViewModel() override;

    boost::shared_ptr<velquor::instagramcommunity::Account> account() const { return account_; }
    velquor::http::HttpProxySettings proxySettings() const { return settings_; }
    // Takes the record over unless type, address, port, user and password
    // are all equal (the enabled flag alone changes nothing).
    void setProxySettings(const velquor::http::HttpProxySettings& settings);

    SetupProxyViewModel* setupProxyViewModel() const { return form_; }
    // An address, a port that reads as 0 to 65535, and a login and a
    // password either both given or both empty.
    bool isProxyDefined() const;
    // Switched on and with an address.
    bool isEnabled() const;
    void setEnabled(bool value);
    bool isUsingDefaultProxy() const { return usingDefaultProxy_; }
    void setUsingDefaultProxy(bool value);
    ProxyType proxyType() const;
    QString host() const;
    // Empty unless the stored port is a number from 0 to 65535.
    QString port() const;
    QString login() const;
    QString password() const;

    // Applies the form: the proxy stays switched on only when it is defined.
    Q_INVOKABLE void setup();
    // Fills the form from the record.
    Q_INVOKABLE void resetSetup();

    // Two records are the same proxy when all but the enabled flag match.
    static bool sameProxy(const velquor::http::HttpProxySettings& a,
                          const velquor::http::HttpProxySettings& b);

signals:
    void proxyDefinedChanged();
    void enabledChanged();
    void usingDefaultProxyChanged();
    void proxyChanged();

private:
    void storeEnabled(bool value);

    boost::shared_ptr<velquor::instagramcommunity::Account> account_;
    velquor::http::HttpProxySettings settings_;
    SetupProxyViewModel* form_;
    bool usingDefaultProxy_ = true;
};

} // namespace ViewModel
} // namespace TandrelBase
