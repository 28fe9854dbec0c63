/*
 * Holds one proxy configuration and an editable form copy of it. Settings enter through
 * setProxySettings(), which stores them, announces the change and refills the form; setup() goes
 * the other way, building settings from the form and passing them through that same method.
 * Whether the proxy is active is handled apart from its identity: sameProxy() ignores the enabled
 * flag, and storeEnabled() is the step that changes the flag alone. The getters read settings_
 * directly, so unsaved form edits do not show in them.
 */
#include "TandrelBase/ViewModel/ProxyViewModel.h"

#include <iterator>

#include <Gui/ListModelWithIndex.h>

#include <velquor/instagramcommunity/common/Account.h>

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

using velquor::http::HttpProxySettings;

// The form's rows, in order, and the proxy kind each stands for.
const ProxyViewModel::ProxyType kRowTypes[] = {ProxyViewModel::HTTP, ProxyViewModel::HTTPS,
                                               ProxyViewModel::SOCKS5};

// Gives -1 for a kind the form does not list, such as SOCKS4; resetSetup() hands that to the list
// as "no row".
int rowOf(ProxyViewModel::ProxyType type)
{
    for (int row = 0; row < int(std::size(kRowTypes)); ++row)
        if (kRowTypes[row] == type)
            return row;
    return -1;
}

// HTTP has no case of its own and is stored as Direct, while HTTPS is stored as Http.
velquor::http::ProxyType storedType(ProxyViewModel::ProxyType type)
{
    switch (type)
    {
    case ProxyViewModel::HTTPS:
        return velquor::http::ProxyType::Http;
    case ProxyViewModel::SOCKS4:
        return velquor::http::ProxyType::Socks4;
    case ProxyViewModel::SOCKS5:
        return velquor::http::ProxyType::Socks5;
    default:
        return velquor::http::ProxyType::Direct;
    }
}

// A port from 0 to 65535 written in decimal digits only; a service name, a
// sign or anything larger is no port here.
bool isPortNumber(const std::string& text)
{
    // Five characters keep the value at 99999 or less, so the sum below cannot overflow; "65536"
    // gets through the loop and fails only at the final comparison.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= 65535;
}

using FormSignal = void (SetupProxyViewModel::*)();

void assign(SetupProxyViewModel* form, QString& field, const QString& value, FormSignal changed)
{
    if (field == value)
        return;
    // The field is written before the signal, so a slot that reads it back sees the new value.
    field = value;
    emit(form->*changed)();
}

} // namespace

// --- SetupProxyViewModel ---

SetupProxyViewModel::SetupProxyViewModel(QObject* parent)
    : QObject(parent), proxyTypeList_(new Gui::ListModelWithIndex(
                           {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("SOCKS5")}, this))
{
    // Row 0 is HTTP. The names given to the list must stay in the order of kRowTypes, because
    // setup() uses the row number as an index into that array.
    proxyTypeList_->setIndex(0);
}

void SetupProxyViewModel::setHost(const QString& value)
{
    assign(this, host_, value, &SetupProxyViewModel::hostChanged);
}

void SetupProxyViewModel::setPort(const QString& value)
{
    assign(this, port_, value, &SetupProxyViewModel::portChanged);
}

void SetupProxyViewModel::setLogin(const QString& value)
{
    assign(this, login_, value, &SetupProxyViewModel::loginChanged);
}

void SetupProxyViewModel::setPassword(const QString& value)
{
    assign(this, password_, value, &SetupProxyViewModel::passwordChanged);
}

// --- ProxyViewModel ---

ProxyViewModel::ProxyViewModel(const boost::shared_ptr<velquor::instagramcommunity::Account>& account,
                               QObject* parent)
    : QObject(parent), account_(account), form_(new SetupProxyViewModel(this))
{
    settings_.enabled = false;
}

ProxyViewModel::~ProxyViewModel() = default;

bool ProxyViewModel::sameProxy(const HttpProxySettings& a, const HttpProxySettings& b)
{
    return a.type == b.type && a.address == b.address && a.port == b.port && a.user == b.user &&
           a.password == b.password;
}

void ProxyViewModel::setProxySettings(const HttpProxySettings& settings)
{
    // Settings that differ only in the enabled flag stop here too, leaving both the stored flag
    // and the form's edits as they were.
    if (sameProxy(settings_, settings))
        return;
    settings_ = settings;
    emit proxyChanged();
    emit enabledChanged();
    emit proxyDefinedChanged();
    resetSetup();
}

bool ProxyViewModel::isProxyDefined() const
{
    // Login and password must be both present or both absent. The port goes through port(), so a
    // stored text that is no number counts as missing.
    return !settings_.address.empty() && !port().isEmpty() &&
           settings_.user.empty() == settings_.password.empty();
}

bool ProxyViewModel::isEnabled() const
{
    return settings_.inEffect();
}

void ProxyViewModel::storeEnabled(bool value)
{
    settings_.enabled = value;
    emit enabledChanged();
    emit proxyChanged();
}

void ProxyViewModel::setEnabled(bool value)
{
    if (value == isEnabled())
        return;
    storeEnabled(value);
}

void ProxyViewModel::setUsingDefaultProxy(bool value)
{
    if (value == usingDefaultProxy_)
        return;
    // Turning this off again does not bring back the own proxy that turning it on disabled.
    usingDefaultProxy_ = value;
    emit usingDefaultProxyChanged();
    // Following the default proxy switches an active own proxy off.
    if (value && isEnabled())
        storeEnabled(false);
}

ProxyViewModel::ProxyType ProxyViewModel::proxyType() const
{
    // The stored number is read directly as a ProxyType, so the two enumerations must agree from
    // HTTP to SOCKS5; values outside that range become AutoDetect.
    const int type = static_cast<int>(settings_.type);
    return type >= HTTP && type <= SOCKS5 ? ProxyType(type) : AutoDetect;
}

QString ProxyViewModel::host() const
{
    return QString::fromStdString(settings_.address);
}

QString ProxyViewModel::port() const
{
    return isPortNumber(settings_.port) ? QString::fromStdString(settings_.port) : QString();
}

QString ProxyViewModel::login() const
{
    return QString::fromStdString(settings_.user);
}

QString ProxyViewModel::password() const
{
    return QString::fromStdString(settings_.password);
}

void ProxyViewModel::resetSetup()
{
    form_->proxyTypeList()->setIndex(rowOf(proxyType()));
    form_->setHost(host());
    form_->setPort(port());
    form_->setLogin(login());
    form_->setPassword(password());
}

void ProxyViewModel::setup()
{
    HttpProxySettings settings;
    // No row is chosen while the stored kind has none (SOCKS4 or unknown):
    // saving then keeps that kind instead of turning it into plain HTTP.
    const int row = form_->proxyTypeList()->index();
    settings.type = row >= 0 && row < int(std::size(kRowTypes)) ? storedType(kRowTypes[row]) : settings_.type;
    settings.address = form_->host().toStdString();
    settings.port = form_->port().toStdString();
    settings.user = form_->login().toStdString();
    settings.password = form_->password().toStdString();
    settings.enabled = true;
    // This refills the form from the stored values. A port typed as "70000" is stored as typed,
    // but port() reports it as empty, so the form field is cleared and the proxy counts as
    // undefined.
    setProxySettings(settings);
    // Needed when setProxySettings() returned early: saving an unchanged but disabled proxy leaves
    // the old flag in place, and this switches it on. An incomplete proxy that is in effect is
    // switched off here.
    if (isProxyDefined() != isEnabled())
        storeEnabled(isProxyDefined());
}

} // namespace ViewModel
} // namespace TandrelBase
