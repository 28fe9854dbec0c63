// The proxy editor and the proxy settings: the form and its record, the
// default and per-account proxies on a real engine, Qt's application proxy,
// and requests through tinyproxy and microsocks, also after a restart.
#include "TandrelBase/ViewModel/ProxySettingsViewModel.h"
#include "TandrelBase/ViewModel/ProxyViewModel.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <Base/AutoStart.h>
#include <Base/FileSystem.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Gui/ListModelWithIndex.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestCertificates.h>

#include <gtest/gtest.h>

#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "Mvvm/Qml/MetaTypeInit.h"
#include "TandrelBase/CredentialKeyStore.h"
#include "TandrelBase/MetaTypeInit.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"
#include "WindowDriver.h"

namespace TandrelBase
{
namespace ViewModel
{
namespace
{

using test::kTimeout;
using velquor::http::HttpProxySettings;
using velquor::http::ProxyType;

// The port is text, so a record can carry values that are no number, such as "http" or "70000".
// The enabled flag defaults to true: a record made without the last argument counts as switched
// on.
HttpProxySettings record(ProxyType type, std::string address, std::string port, std::string user = "",
                         std::string password = "", bool enabled = true)
{
    HttpProxySettings settings;
    settings.type = type;
    settings.address = std::move(address);
    settings.port = std::move(port);
    settings.user = std::move(user);
    settings.password = std::move(password);
    settings.enabled = enabled;
    return settings;
}

// Qt's application proxy in one line, to compare by value.
std::string describe(const QNetworkProxy& proxy)
{
    // Qt has more proxy types than these three; the rest fall together into "other", so a test
    // comparing with a full line fails on them.
    const char* type = proxy.type() == QNetworkProxy::NoProxy       ? "none"
                       : proxy.type() == QNetworkProxy::HttpProxy   ? "http"
                       : proxy.type() == QNetworkProxy::Socks5Proxy ? "socks5"
                                                                    : "other";
    return std::string(type) + " " + proxy.hostName().toStdString() + ":" + std::to_string(proxy.port()) +
           " " + proxy.user().toStdString() + "/" + proxy.password().toStdString();
}

// The application proxy belongs to the whole process. A test that changes it has to put NoProxy
// back, or the next one starts with a leftover.
std::string applicationProxy()
{
    return describe(QNetworkProxy::applicationProxy());
}

// --- the editor on its own ----------------------------------------------------------

// Everything the proxy announces, in order.
void watch(ProxyViewModel& proxy, std::vector<std::string>& seen)
{
    // The handlers keep a reference to the vector, so it must still exist whenever the proxy
    // emits. Each signal adds one word, which lets a test compare both the set of signals and
    // their order.
    QObject::connect(&proxy, &ProxyViewModel::proxyChanged, [&seen] { seen.push_back("proxy"); });
    QObject::connect(&proxy, &ProxyViewModel::enabledChanged, [&seen] { seen.push_back("enabled"); });
    QObject::connect(&proxy, &ProxyViewModel::proxyDefinedChanged, [&seen] { seen.push_back("defined"); });
    QObject::connect(&proxy, &ProxyViewModel::usingDefaultProxyChanged,
                     [&seen] { seen.push_back("default"); });
}

// Writes all five inputs, so nothing from an earlier call stays behind. Rows are positions in the
// type list: 0 is http, 1 is https, 2 is SOCKS5. The form alone changes here; the stored record
// follows when the caller runs setup().
void fill(SetupProxyViewModel& form, int row, const char* host, const char* port, const char* login,
          const char* password)
{
    form.proxyTypeList()->setIndex(row);
    form.setHost(QString::fromUtf8(host));
    form.setPort(QString::fromUtf8(port));
    form.setLogin(QString::fromUtf8(login));
    form.setPassword(QString::fromUtf8(password));
}

TEST(ProxyEditor, ANewProxyIsEmptyUndefinedOffAndFollowsTheDefault)
{
    const auto proxy = QSharedPointer<ProxyViewModel>::create(nullptr);
    // An empty record holds the word "http" as its port. As that is no number, port() reads empty,
    // and the form's field does too.
    EXPECT_EQ(proxy->proxySettings().port, "http");
    EXPECT_EQ(proxy->port(), "");
    EXPECT_FALSE(proxy->isProxyDefined());
    EXPECT_FALSE(proxy->isEnabled());
    EXPECT_FALSE(proxy->proxySettings().enabled);
    EXPECT_TRUE(proxy->isUsingDefaultProxy());
    // The record type behind this reading is Direct: the HTTP row stores Direct, and the HTTPS row
    // stores ProxyType::Http.
    EXPECT_EQ(proxy->proxyType(), ProxyViewModel::HTTP);
    const auto* form = proxy->setupProxyViewModel();
    // The order of this list is relied on by fill() and by the row numbers in the tests below. A
    // row inserted in the middle would shift them.
    EXPECT_EQ(form->proxyTypeList()->list(), QStringList({"http", "https", "SOCKS5"}));
    EXPECT_EQ(form->proxyTypeList()->index(), 0);
    EXPECT_TRUE(form->host().isEmpty() && form->port().isEmpty());
}

// A proxy counts as defined when it has a host, a numeric port from 0 to 65535, and either both
// credentials or neither. Saving stores the fields even when that fails, but leaves the proxy off.
TEST(ProxyEditor, SaveStoresTheFormAndKeepsOnlyADefinedProxyOn)
{
    // Take the row with port 70000: the record keeps "70000" as typed, port() reads "" because the
    // number is too large, and the proxy is therefore neither defined nor on.
    const struct
    {
        const char* name;
        int row;
        const char* host;
        const char* port;
        const char* login;
        const char* password;
        ProxyType type;
        const char* portText; // what `port` reads
        bool defined;
    } cases[] = {
        {"https without credentials", 1, "proxy.test", "3128", "", "", ProxyType::Http, "3128", true},
        {"http row: no tunnel", 0, "proxy.test", "8080", "", "", ProxyType::Direct, "8080", true},
        {"SOCKS5 with both credentials", 2, "10.0.0.9", "1080", "user", "secret", ProxyType::Socks5, "1080",
         true},
        {"port 0 is a number", 1, "proxy.test", "0", "", "", ProxyType::Http, "0", true},
        {"port 65535", 1, "proxy.test", "65535", "", "", ProxyType::Http, "65535", true},
        {"port 70000 stored as typed", 1, "proxy.test", "70000", "", "", ProxyType::Http, "", false},
        {"a sign is no port", 1, "proxy.test", "-1", "", "", ProxyType::Http, "", false},
        {"a service name is no port", 1, "proxy.test", "http", "", "", ProxyType::Http, "", false},
        {"login without password", 2, "10.0.0.9", "1080", "user", "", ProxyType::Socks5, "1080", false},
        {"password without login", 2, "10.0.0.9", "1080", "", "secret", ProxyType::Socks5, "1080", false},
        {"no host", 1, "", "3128", "", "", ProxyType::Http, "3128", false},
        {"non-ASCII login and password", 2, "10.0.0.9", "1080", "\xc3\xa9t\xc3\xa9", "\xe5\xaf\x86",
         ProxyType::Socks5, "1080", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto proxy = QSharedPointer<ProxyViewModel>::create(nullptr);
        fill(*proxy->setupProxyViewModel(), c.row, c.host, c.port, c.login, c.password);
        // Attached after the form is filled, so the count covers what setup() announces and not
        // the typing before it.
        QSignalSpy changed(proxy.data(), &ProxyViewModel::proxyChanged);
        proxy->setup();
        const HttpProxySettings stored = proxy->proxySettings();
        EXPECT_EQ(stored.type, c.type);
        // The table's strings are UTF-8, and the record must hold the same bytes. The last row,
        // with a non-ASCII login and password, shows that the way through QString loses nothing.
        EXPECT_EQ(stored.address, c.host);
        EXPECT_EQ(stored.port, c.port);
        EXPECT_EQ(stored.user, c.login);
        EXPECT_EQ(stored.password, c.password);
        EXPECT_EQ(proxy->port().toStdString(), c.portText);
        EXPECT_EQ(proxy->isProxyDefined(), c.defined);
        // Nobody calls setEnabled() here. The new proxy starts off, and saving a defined one is
        // enough to switch it on.
        EXPECT_EQ(proxy->isEnabled(), c.defined);
        EXPECT_EQ(proxy->login(), QString::fromUtf8(c.login));
        EXPECT_GE(changed.count(), 1);
        // The form shows what was stored, the port as it reads.
        EXPECT_EQ(proxy->setupProxyViewModel()->port().toStdString(), c.portText);
    }
}

TEST(ProxyEditor, ChangesAnnounceThemselvesInOrderAndOnlyWhenSomethingChanged)
{
    const auto proxy = QSharedPointer<ProxyViewModel>::create(nullptr);
    std::vector<std::string> seen;
    watch(*proxy, seen);

    // Switching on without an address: announced, still off.
    proxy->setEnabled(true);
    // The wish to be on and being on are two things: proxySettings().enabled keeps the flag as
    // set, while isEnabled() also needs a defined proxy.
    EXPECT_EQ(seen, (std::vector<std::string>{"enabled", "proxy"}));
    EXPECT_FALSE(proxy->isEnabled());
    EXPECT_TRUE(proxy->proxySettings().enabled);

    seen.clear();
    // The flag was already true from the step before, yet "enabled" is announced: the address and
    // port make the proxy defined, and isEnabled() turns from false to true with it.
    proxy->setProxySettings(record(ProxyType::Socks5, "10.0.0.9", "1080", "u", "p", true));
    EXPECT_EQ(seen, (std::vector<std::string>{"proxy", "enabled", "defined"}));
    EXPECT_TRUE(proxy->isEnabled());
    EXPECT_EQ(proxy->setupProxyViewModel()->proxyTypeList()->index(), 2);
    EXPECT_EQ(proxy->setupProxyViewModel()->password(), "p");

    // The same five fields with another enabled flag: nothing at all.
    seen.clear();
    // The comparison leaves the enabled flag out, so a record differing in that flag alone is
    // dropped whole. Switching a proxy off has to go through setEnabled().
    proxy->setProxySettings(record(ProxyType::Socks5, "10.0.0.9", "1080", "u", "p", false));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(proxy->isEnabled());

    // Following the default switches the active own proxy off.
    proxy->setUsingDefaultProxy(false);
    seen.clear();
    proxy->setUsingDefaultProxy(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"default", "enabled", "proxy"}));
    EXPECT_FALSE(proxy->isEnabled());
    seen.clear();
    // Both calls ask for the state the proxy is already in, and such calls stay silent.
    proxy->setUsingDefaultProxy(true);
    proxy->setEnabled(false);
    EXPECT_TRUE(seen.empty());

    // Cancel: the form goes back to the record.
    auto* form = proxy->setupProxyViewModel();
    // Typing without setup() touches the form alone, so the SOCKS5 record from above is still
    // there to go back to.
    fill(*form, 0, "typed.test", "1", "x", "y");
    proxy->resetSetup();
    EXPECT_EQ(form->host(), "10.0.0.9");
    EXPECT_EQ(form->port(), "1080");
    EXPECT_EQ(form->proxyTypeList()->index(), 2);
}

// The type list has no SOCKS4 row, so such a record shows as index -1. Saving another field must
// not turn that missing choice into one of the three listed types.
TEST(ProxyEditor, SavingWithNoTypeRowKeepsTheStoredType)
{
    const auto proxy = QSharedPointer<ProxyViewModel>::create(nullptr);
    proxy->setProxySettings(record(ProxyType::Socks4, "10.0.0.4", "1080"));
    EXPECT_EQ(proxy->proxyType(), ProxyViewModel::SOCKS4);
    auto* form = proxy->setupProxyViewModel();
    EXPECT_EQ(form->proxyTypeList()->index(), -1);
    // Just the port is edited, so the type in the saved record can come from nowhere but the old
    // record.
    form->setPort("1081");
    proxy->setup();
    EXPECT_EQ(proxy->proxySettings().type, ProxyType::Socks4);
    EXPECT_EQ(proxy->proxySettings().port, "1081");
    // A row chosen afterwards wins.
    form->proxyTypeList()->setIndex(1);
    proxy->setup();
    EXPECT_EQ(proxy->proxySettings().type, ProxyType::Http);

    // A stored type this system does not know reads as AutoDetect.
    proxy->setProxySettings(record(static_cast<ProxyType>(7), "10.0.0.4", "1080"));
    EXPECT_EQ(proxy->proxyType(), ProxyViewModel::AutoDetect);
    // An unknown type has no row either, so the list shows no choice, as with SOCKS4.
    EXPECT_EQ(form->proxyTypeList()->index(), -1);
}

// --- the editor's view on the real form ---------------------------------------

TEST(ProxyForm, TheViewWritesTheFormAndAnEmptiedPortEmptiesIt)
{
    // A null engine and an empty account list are enough here: the default proxy and its form work
    // without them.
    ProxySettingsViewModel proxies(nullptr, QSharedPointer<Base::NotifyList>::create());
    QQuickView view;
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
        view.engine()->addImportPath(path);
    // Both context properties are set before setSource(), because the QML looks them up while it
    // loads.
    view.rootContext()->setContextProperty("themeContext", "tandrel");
    view.rootContext()->setContextProperty("proxies", &proxies);
    view.setSource(QUrl(Gui::test::qmlFile(
        "ProxyForm.qml",
        "import QtQuick 2.15\nimport velquor.tandrel 1.0\nProxySettingsView { viewModel: proxies }")));
    // Without a ready view there is no root object, and the lookups below would go through a null
    // pointer.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    view.requestActivate();
    // Clicks and keys need a window that is on screen, so the test waits for exposure before it
    // drives any item.
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.isExposed(); }, kTimeout));
    velquor::test::WindowDriver driver(&view);
    QQuickItem* editor = view.rootObject()->findChild<QQuickItem*>("defaultProxy");
    ASSERT_TRUE(editor);
    // No proxy yet: the header's switch opens the editor.
    ASSERT_TRUE(driver.click(velquor::test::visibleItem(editor, "switch")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return velquor::test::visibleItem(editor, "host"); }, kTimeout));
    auto* form = proxies.defaultProxy()->setupProxyViewModel();
    // Looks the field up anew for each call, replaces its whole text and returns the item, so the
    // caller can go on reading what the field shows.
    const auto type = [&](const char* name, const char* text)
    {
        QQuickItem* field = velquor::test::visibleItem(editor, name);
        EXPECT_TRUE(driver.retype(field, QString::fromUtf8(text))) << driver.failure().toStdString();
        return field;
    };

    type("host", "127.0.0.1");
    QQuickItem* port = type("port", "8080");
    EXPECT_EQ(form->host(), "127.0.0.1");
    EXPECT_EQ(form->port(), "8080");
    // An emptied field empties the form's port instead of keeping the old one.
    type("port", "");
    EXPECT_EQ(form->port(), "");
    EXPECT_EQ(port->property("text").toString(), "");

    // The form's values show in the fields; the password only masked.
    form->setPort("3128");
    // These values are set from the C++ side after the user has typed. The fields must still
    // follow the form, so typing may not cut the link from form to field.
    form->setPassword("pw9z");
    EXPECT_EQ(port->property("text").toString(), "3128");
    QQuickItem* password = velquor::test::visibleItem(editor, "password");
    // The text property holds the password itself; masking is a matter of how it is drawn, which
    // the echo mode below decides.
    EXPECT_EQ(password->property("text").toString(), "pw9z");
    EXPECT_EQ(password->property("echoMode").toInt(), 2 /* TextInput.Password */);
    // A password without a login leaves a proxy undefined, and saving would not switch it on. The
    // login completes the pair.
    type("login", "web");

    // Return saves: the default proxy is on and Qt follows it.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(proxies.defaultProxy()->isEnabled());
    EXPECT_EQ(proxies.defaultProxy()->proxySettings().port, "3128");
    // No type row was chosen, so row 0, "http", is in effect. Its record type is Direct, yet Qt is
    // given an HTTP proxy.
    EXPECT_EQ(applicationProxy(), "http 127.0.0.1:3128 web/pw9z");
    // Saving changed a setting of the whole process, so it is undone before the next test.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// A port no proxy can have: the field keeps what was typed, says why, and
// neither Save nor Return stores it; the stored proxy stays as it was.
TEST(ProxyFormPort, OutOfRangeIsSaidAndNotSaved)
{
    ProxySettingsViewModel proxies(nullptr, QSharedPointer<Base::NotifyList>::create());
    auto* form = proxies.defaultProxy()->setupProxyViewModel();
    // Stores a good proxy before the window exists. It puts the editor in the state of a proxy in
    // use, and its port 3128 is the value that must survive the bad input.
    form->setHost("127.0.0.1");
    form->setPort("3128");
    proxies.defaultProxy()->setup();
    QQuickView view;
    for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
        view.engine()->addImportPath(path);
    view.rootContext()->setContextProperty("themeContext", "tandrel");
    view.rootContext()->setContextProperty("proxies", &proxies);
    view.setSource(QUrl(Gui::test::qmlFile(
        "ProxyPort.qml",
        "import QtQuick 2.15\nimport velquor.tandrel 1.0\nProxySettingsView { viewModel: proxies }")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.isExposed(); }, kTimeout));
    velquor::test::WindowDriver driver(&view);
    QQuickItem* editor = view.rootObject()->findChild<QQuickItem*>("defaultProxy");
    ASSERT_TRUE(editor);
    // A proxy in use opens on a click at its header.
    ASSERT_TRUE(driver.click(velquor::test::visibleItem(editor, "proxyHeader")));
    // These lookups go by object name and ignore visibility, which matters for the message: it is
    // fetched before there is anything wrong to report.
    QQuickItem* port = view.rootObject()->findChild<QQuickItem*>("port");
    QQuickItem* message = view.rootObject()->findChild<QQuickItem*>("portMessage");
    QQuickItem* save = view.rootObject()->findChild<QQuickItem*>("save");
    ASSERT_TRUE(port && message && save);
    // Once the form has slid fully open.
    const auto sceneRect = [](QQuickItem* item)
    { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    QQuickItem* column = view.rootObject()->findChild<QQuickItem*>("proxyForm");
    ASSERT_TRUE(column);
    // Fully open, the editor is 60 taller than the form's content: a form 300 high gives 360.
    // Waiting for equality means the slide has ended; positions measured earlier would still be
    // moving.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return save->isVisible() && editor->height() == 40 + column->implicitHeight() + 20; },
        kTimeout));
    ASSERT_TRUE(driver.settle(port));
    ASSERT_TRUE(driver.retype(port, "99999")) << driver.failure().toStdString();
    EXPECT_EQ(port->property("text").toString(), "99999");
    // The form takes the text as typed, out of range or not. Keeping it out of the record is
    // therefore up to the view, through the Save button and the Return key.
    EXPECT_EQ(form->port(), "99999");
    EXPECT_TRUE(message->isVisible());
    ASSERT_TRUE(driver.settle(save));
    // The words sit under the field, within its width, clear of every
    // caption and field of the form.
    QQuickItem* login = view.rootObject()->findChild<QQuickItem*>("login");
    ASSERT_TRUE(login);
    // Rectangles are compared in scene coordinates, since the items may sit in different parents
    // and their own positions would not be comparable.
    const QRectF words = sceneRect(message);
    EXPECT_GE(words.top(), sceneRect(port).bottom());
    EXPECT_LE(words.bottom(), sceneRect(login).top());
    EXPECT_GE(words.left(), sceneRect(port).left());
    EXPECT_LE(words.right(), sceneRect(port).right());
    for (QQuickItem* caption : column->findChildren<QQuickItem*>("rowCaption"))
        EXPECT_FALSE(words.intersects(sceneRect(caption)))
            << caption->property("text").toString().toStdString();
    EXPECT_EQ(message->property("text").toString(), "A port is a number from 1 to 65535.");
    EXPECT_TRUE(port->property("errorState").toBool());
    // The button is disabled, not just ignored, so the user can see that this port will not be
    // saved.
    EXPECT_FALSE(save->isEnabled());
    // Save is off: the driver answers that nothing took the press.
    EXPECT_FALSE(driver.click(save));
    // Return reaches saving without the button, so it needs its own check: the editor stays open
    // and the stored port is still 3128.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(editor->property("opened").toBool());
    EXPECT_EQ(proxies.defaultProxy()->proxySettings().port, "3128");

    // Back in range, the words go and Save stores it.
    QTest::keyClick(&view, Qt::Key_Backspace);
    // Backspace takes the last digit away: 99999 becomes 9999, which lies between 1 and 65535.
    EXPECT_FALSE(message->isVisible());
    ASSERT_TRUE(save->isEnabled());
    ASSERT_TRUE(driver.click(save));
    EXPECT_EQ(proxies.defaultProxy()->proxySettings().port, "9999");
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// --- on a real engine ---------------------------------------------------------------

// The engine's own position lookups go to the site stand-in too.
class EngineSettingsViewModel : public SettingsViewModel
{
public:
    using SettingsViewModel::SettingsViewModel;
    // The engine runs here without emoji or location storage; the proxy tests need neither.
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return nullptr; }
    velquor::instagramcommunity::CoreOptions createCoreOptions() const override
    {
        // Starts from the application's own options and replaces just the addresses, so everything
        // else in the engine is set up as in a normal run.
        auto options = SettingsViewModel::createCoreOptions();
        options.site = velquor::instagram::SiteAddress::forHost(velquor::testkit::InstagramStandIn::domain(),
                                                                velquor::testkit::InstagramStandIn::host());
        options.geolocationService = velquor::testkit::InstagramStandIn::url("/geo/json");
        options.geolocationDataService = velquor::testkit::InstagramStandIn::url("/geo/data.json");
        return options;
    }
};

// The part of an account card the proxy page reads.
class Card : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TandrelBase::ViewModel::ProxyViewModel* proxyViewModel READ proxyViewModel CONSTANT)

public:
    // Every card makes its own proxy view model for its account. The pointer stays the same for
    // the card's whole life, which the CONSTANT property relies on.
    explicit Card(const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
        : proxy_(QSharedPointer<ProxyViewModel>::create(account))
    {
    }
    // The card keeps ownership: the pointer is good only as long as the card, so a test has to
    // hold the card while using it.
    ProxyViewModel* proxyViewModel() const { return proxy_.data(); }

private:
    QSharedPointer<ProxyViewModel> proxy_;
};

// One run of the application's engine in the test's data folder: created,
// loaded, and with the site stand-in reachable by name.
class EngineRun
{
public:
    EngineRun(const QSharedPointer<SoftwareUpdate::Manager>& manager,
              const velquor::testkit::InstagramStandIn& site)
        : settings_(std::make_unique<EngineSettingsViewModel>(manager))
    {
        // Comes first because engine() reads the context from these settings, and the steps below
        // already work on that engine.
        settings_->restore();
        const auto connection = engine()->connectionSettings();
        connection->connectTo[velquor::testkit::InstagramStandIn::host()] = site.connectTo();
        connection->caFile = velquor::testkit::TestCertificates::instance().caFile();
        // The flag is shared with the callback instead of being a local: if the wait below times
        // out, the constructor returns and a late callback still has valid memory to write to. It
        // is atomic in case the callback comes from another thread.
        auto loaded = std::make_shared<std::atomic<bool>>(false);
        engine()->load(
            [loaded](unsigned, velquor::instagramcommunity::CoreLoadingState state)
            {
                // Loading is reported in steps. A state of 10 or above counts as loaded, and the
                // flag is not taken back afterwards.
                if (int(state) >= 10)
                    *loaded = true;
            });
        // Waiting this way keeps the event loop running. A timeout does not throw; it leaves
        // loaded_ false, which start() reports.
        loaded_ = QTest::qWaitFor([loaded] { return loaded->load(); }, kTimeout);
        accounts_ = QSharedPointer<Base::NotifyList>::create();
        proxies_ = std::make_unique<ProxySettingsViewModel>(engine(), accounts_);
    }
    ~EngineRun()
    {
        // Taken down against the order of creation: the proxy page uses both the account list and
        // the engine, so it goes first, and the settings that hold the engine go last.
        proxies_.reset();
        accounts_.reset();
        settings_.reset();
    }

    bool loaded() const { return loaded_; }
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine() const
    {
        return settings_->context();
    }
    // The reference belongs to this run and is dead once start() is called again or the run is
    // reset.
    ProxySettingsViewModel& proxies() { return *proxies_; }
    Base::NotifyList& accounts() { return *accounts_; }

    // The card of an engine account, put in the list.
    QSharedPointer<Card> show(const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
    {
        const auto card = QSharedPointer<Card>::create(account);
        // Appending is the moment the proxy page learns of the card and reads the account's stored
        // proxy. A record that should be picked up has to be set on the account before this.
        accounts_->append(card);
        return card;
    }
    // A new account stored by the engine and shown.
    QSharedPointer<Card> add(const std::string& name)
    {
        // The account joins the engine before its card is shown, so the page meets an account the
        // engine already knows.
        const auto account = engine()->createAccount(name);
        engine()->addAccount(account);
        return show(account);
    }

    // Sends the account's next engine request: a refresh of its own
    // profile. What the site answers does not matter here, only the road.
    void refresh(const boost::shared_ptr<velquor::instagramcommunity::Account>& account)
    {
        account->user()->refreshData([](const velquor::instagramcommunity::RefreshResult&) {});
    }

private:
    // Declared first and so destroyed last, matching the order the destructor spells out.
    std::unique_ptr<EngineSettingsViewModel> settings_;
    bool loaded_ = false;
    QSharedPointer<Base::NotifyList> accounts_;
    std::unique_ptr<ProxySettingsViewModel> proxies_;
};

class ProxySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearSettings();
        QFile::remove(CredentialKeyStore::defaultFilePath());
        // SQLite keeps recent writes in the -wal file beside the database, with -shm as its index.
        // Removing the database alone could leave remains of an earlier test. Files that do not
        // exist are simply passed over.
        for (const char* name : {"context.db", "context.db-wal", "context.db-shm"})
            QFile::remove(dataFile(name));
        centre_ = Notification::UserNotificationCenter::initialize();
        manager_ = QSharedPointer<SoftwareUpdate::Manager>::create();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    void TearDown() override
    {
        // The run ends before anything else is put back, so no live proxy page can change the
        // application proxy again after the reset below.
        run_.reset();
        // The first start switched autostart on.
        Base::AutoStart::setEnabled(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QFile::remove(CredentialKeyStore::defaultFilePath());
    }

    static QString dataFile(const QString& name);

    EngineRun& start()
    {
        // The old run has to end first. The assignment below builds the new run before it drops
        // the old one, so without this line two engines would be open on the same data folder.
        run_.reset();
        run_ = std::make_unique<EngineRun>(manager_, site_);
        // An ASSERT would return without a value, which a function returning a reference does not
        // allow. Loading failures are therefore recorded and the test goes on.
        EXPECT_TRUE(run_->loaded());
        // The test makes this call itself, after loading has finished, so the page can take over
        // the default proxy the engine restored.
        run_->proxies().onContextLoad();
        return *run_;
    }

    QSharedPointer<Notification::UserNotificationCenter> centre_;
    QSharedPointer<SoftwareUpdate::Manager> manager_;
    velquor::testkit::InstagramStandIn site_;
    // Stands after the manager and the site in the declaration, so a run still alive at the end
    // goes before the things it uses.
    std::unique_ptr<EngineRun> run_;
    Gui::test::LogCapture log_;
};

QString ProxySettings::dataFile(const QString& name)
{
    return Base::FileSystem::location(QStandardPaths::DataLocation, true, false) + "/" + name;
}

TEST_F(ProxySettings, FirstStartHasNoProxyAnywhere)
{
    EngineRun& run = start();
    const auto card = run.add("first");
    ProxyViewModel* proxy = card->proxyViewModel();
    EXPECT_FALSE(run.proxies().defaultProxy()->isProxyDefined());
    EXPECT_FALSE(run.proxies().defaultProxy()->isEnabled());
    EXPECT_FALSE(proxy->isEnabled());
    EXPECT_TRUE(proxy->isUsingDefaultProxy());
    // The list has one row per shown account; the default proxy is not among them.
    EXPECT_EQ(run.proxies().accountsListModel()->rowCount(), 1);
    // A change of the current account makes the page work out Qt's proxy again. With neither an
    // own proxy nor a default one, the answer is none.
    run.proxies().currentAccountChanged(card);
    EXPECT_EQ(applicationProxy(), "none :0 /");
}

TEST_F(ProxySettings, TheActiveProxyBecomesQtsApplicationProxy)
{
    EngineRun& run = start();
    const auto own = run.add("own");
    const auto plain = run.add("plain");
    ProxyViewModel* defaultProxy = run.proxies().defaultProxy();

    // Saving a defined default proxy: the engine has it at once, it is on,
    // and Qt follows it.
    fill(*defaultProxy->setupProxyViewModel(), 1, "127.0.0.1", "9", "web", "pw9z");
    defaultProxy->setup();
    // A copy of the engine-wide record, taken right after saving, so these checks describe that
    // moment whatever is changed later.
    const HttpProxySettings engineWide = run.engine()->connectionSettings()->proxy();
    EXPECT_EQ(engineWide.type, ProxyType::Http);
    EXPECT_EQ(engineWide.address, "127.0.0.1");
    EXPECT_EQ(engineWide.port, "9");
    EXPECT_TRUE(engineWide.enabled);
    // No account has been made current so far. Without one the default proxy is the one in effect,
    // and it reaches Qt through saving alone.
    EXPECT_TRUE(defaultProxy->isEnabled());
    EXPECT_EQ(applicationProxy(), "http 127.0.0.1:9 web/pw9z");
    // Qt's own networking still reaches this machine directly.
    const QList<QNetworkProxy> loopback =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://127.0.0.1:4443/tile.png")));
    ASSERT_FALSE(loopback.isEmpty());
    EXPECT_EQ(loopback.first().type(), QNetworkProxy::NoProxy);

    // Qt makes no difference between the http and https rows: both come out as an HTTP proxy, and
    // only SOCKS5 gets a type of its own.
    const struct
    {
        const char* name;
        int row;
        const char* expected;
    } kinds[] = {
        {"SOCKS5", 2, "socks5 127.0.0.1:7 sock/s"},
        {"https", 1, "http 127.0.0.1:7 sock/s"},
        {"http", 0, "http 127.0.0.1:7 sock/s"},
    };
    ProxyViewModel* ownProxy = own->proxyViewModel();
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        // The account is made current before its form is saved, so Qt's proxy must change through
        // the save and not through a switch of accounts.
        run.proxies().currentAccountChanged(own);
        fill(*ownProxy->setupProxyViewModel(), kind.row, "127.0.0.1", "7", "sock", "s");
        ownProxy->setup();
        // Port 7 and the other login differ from the default on port 9. That difference takes the
        // account off the default without a call to setUsingDefaultProxy().
        EXPECT_FALSE(ownProxy->isUsingDefaultProxy());
        EXPECT_EQ(applicationProxy(), kind.expected);
        // Another current account without its own: back to the default.
        run.proxies().currentAccountChanged(plain);
        // Ending on the default also means the next kind cannot pass on a value left from this
        // one.
        EXPECT_EQ(applicationProxy(), "http 127.0.0.1:9 web/pw9z");
    }

    // The default switched off: no proxy for an account without its own,
    // the own one for the account that has it.
    defaultProxy->setEnabled(false);
    // The switch is not just a matter of display: it is written to the engine-wide record as well.
    EXPECT_FALSE(run.engine()->connectionSettings()->proxy().enabled);
    EXPECT_EQ(applicationProxy(), "none :0 /");
    run.proxies().currentAccountChanged(own);
    // The last round of the loop saved the http row, so that is the account's own proxy here.
    // Switching the default off has not touched it.
    EXPECT_EQ(applicationProxy(), "http 127.0.0.1:7 sock/s");
    // While an own proxy is in effect the default's changes leave Qt alone.
    defaultProxy->setEnabled(true);
    EXPECT_EQ(applicationProxy(), "http 127.0.0.1:7 sock/s");
    // No current account at all is a valid state, and the default proxy applies in it.
    run.proxies().currentAccountChanged(nullptr);
    EXPECT_EQ(applicationProxy(), "http 127.0.0.1:9 web/pw9z");

    // No password of either proxy in any log line.
    for (const auto& line : log_.records())
    {
        EXPECT_EQ(line.message.find("pw9z"), std::string::npos) << line.message;
        // The password "s" alone would turn up in almost any line, so the search is for login and
        // password joined as describe() writes them.
        EXPECT_EQ(line.message.find("sock/s"), std::string::npos) << line.message;
    }
}

TEST_F(ProxySettings, AccountProxiesAreWrittenToTheAccountAndResetToTheDefault)
{
    EngineRun& run = start();
    ProxyViewModel* defaultProxy = run.proxies().defaultProxy();
    // Sets the record directly, without the form. It reaches the engine too, as the check for port
    // 9 further down shows.
    defaultProxy->setProxySettings(record(ProxyType::Http, "127.0.0.1", "9"));
    const auto card = run.add("acc");
    ProxyViewModel* proxy = card->proxyViewModel();
    // Points at the account's own settings, not at the card, so it shows what was really written,
    // even after the card has left the list.
    const auto own = proxy->account()->connectionSettings();

    // The same proxy as the default: the row says "Default Proxy".
    fill(*proxy->setupProxyViewModel(), 1, "127.0.0.1", "9", "", "");
    proxy->setup();
    // Being equal to the default counts as following it, although the account did receive a record
    // of its own with port 9.
    EXPECT_TRUE(proxy->isUsingDefaultProxy());
    EXPECT_EQ(own->proxy().port, "9");

    fill(*proxy->setupProxyViewModel(), 2, "127.0.0.1", "5", "u", "p");
    proxy->setup();
    EXPECT_FALSE(proxy->isUsingDefaultProxy());
    EXPECT_TRUE(proxy->isEnabled());
    EXPECT_EQ(own->proxy().port, "5");
    EXPECT_EQ(own->proxy().password, "p");
    EXPECT_EQ(own->proxy().type, ProxyType::Socks5);
    EXPECT_TRUE(own->proxy().enabled);
    // The engine-wide record is not touched by an account's.
    EXPECT_EQ(run.engine()->connectionSettings()->proxy().port, "9");

    // Switched off by the user: kept, off, still its own.
    proxy->setEnabled(false);
    // Switching off rewrites the flag and keeps the address and port, so the user can switch on
    // again without typing. It does not send the account back to the default either.
    EXPECT_FALSE(own->proxy().enabled);
    EXPECT_EQ(own->proxy().port, "5");
    EXPECT_FALSE(proxy->isUsingDefaultProxy());

    // The argument is the row in the account list; this account is the only one, at row 0.
    run.proxies().resetToDefault(0);
    EXPECT_TRUE(proxy->isUsingDefaultProxy());
    EXPECT_FALSE(proxy->isProxyDefined());
    // A reset leaves the account with the same blank record a new proxy has, including the word
    // "http" as port and Direct as type.
    const HttpProxySettings cleared = own->proxy();
    EXPECT_EQ(cleared.address, "");
    EXPECT_EQ(cleared.port, "http");
    EXPECT_EQ(cleared.type, ProxyType::Direct);
    EXPECT_FALSE(cleared.enabled);
    // Out of range: nothing happens.
    run.proxies().resetToDefault(5);
    run.proxies().resetToDefault(-1);

    // A card that leaves the list no longer writes to its account.
    run.accounts().remove(0);
    // The local variable still holds the card, so its view model is alive and can be saved. What
    // ended with the removal is the link that carried changes to the account.
    fill(*proxy->setupProxyViewModel(), 2, "127.0.0.1", "6", "", "");
    proxy->setup();
    EXPECT_EQ(own->proxy().address, "");
}

TEST_F(ProxySettings, AnAccountShownLaterBringsItsOwnProxy)
{
    EngineRun& run = start();
    run.proxies().defaultProxy()->setProxySettings(record(ProxyType::Http, "127.0.0.1", "9"));
    // The two flags at the end are read in different places: "enabled" is what the card's view
    // model says, "storedEnabled" what the account's record holds afterwards. For the default's
    // twin they differ: the card reads off because it follows the default, while the record stays
    // on.
    const struct
    {
        const char* name;
        HttpProxySettings own;
        bool usingDefault;
        bool enabled;
        bool storedEnabled;
    } cases[] = {
        {"own and on", record(ProxyType::Socks5, "127.0.0.1", "11", "u", "p", true), false, true, true},
        {"own but off", record(ProxyType::Socks5, "127.0.0.1", "11", "u", "p", false), false, false, false},
        {"the default's twin", record(ProxyType::Http, "127.0.0.1", "9", "", "", true), true, false, true},
        // Stored on, but it could carry nothing: switched off, so the
        // account's traffic takes the default proxy.
        {"not defined: port out of range", record(ProxyType::Http, "127.0.0.1", "70000"), true, false, false},
        {"not defined: login only", record(ProxyType::Socks5, "127.0.0.1", "13", "u", ""), true, false,
         false},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counter gives each account its own name, since all rows run on the same engine.
        const auto account = run.engine()->createAccount("later" + std::to_string(n++));
        run.engine()->addAccount(account);
        // Written straight to the account before any card exists, as if it had come from storage.
        // The card shown next has to work out its state from this record.
        account->connectionSettings()->setProxy(c.own);
        const auto card = run.show(account);
        ProxyViewModel* proxy = card->proxyViewModel();
        EXPECT_EQ(proxy->isUsingDefaultProxy(), c.usingDefault);
        EXPECT_EQ(proxy->isEnabled(), c.enabled);
        // The account keeps its record; only a proxy that cannot work is
        // switched off.
        EXPECT_EQ(account->connectionSettings()->proxy().address, c.own.address);
        // Even the unusable port 70000 stays in the record, so the user can still find and correct
        // what was entered.
        EXPECT_EQ(account->connectionSettings()->proxy().port, c.own.port);
        EXPECT_EQ(account->connectionSettings()->proxy().enabled, c.storedEnabled);
    }
}

// The real proxies: the default one as https through tinyproxy with Basic
// credentials, one account's own as SOCKS5 through microsocks. Each carries
// the next engine request of its accounts, also after a restart, and the
// passwords are stored encrypted only.
class ProxyRoutes : public ProxySettings
{
protected:
    void SetUp() override
    {
        // Real proxy daemons are needed, so the tests run on request only. The skip returns before
        // the common setup, but GoogleTest still calls TearDown, which therefore has to cope with
        // an empty run_.
        if (!std::getenv("VELQUOR_ACCOUNTS_UI_TESTS"))
            GTEST_SKIP() << "runs under the accounts-ui label";
        ProxySettings::SetUp();
    }

    std::size_t count(const velquor::testkit::ProxyDaemon& daemon, const std::string& text) const
    {
        // The log is read once, so the whole count is made on one state of it even while the
        // daemon goes on writing.
        const std::string log = daemon.log();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    // True once the daemon carried one more connection to the site than before.
    bool carriedAnother(const velquor::testkit::ProxyDaemon& daemon, const std::string& line,
                        std::size_t before)
    {
        // The log keeps lines of earlier requests, so finding the line proves nothing; its number
        // has to grow. The caller must take "before" ahead of sending the request, or a quick one
        // would already be counted.
        return QTest::qWaitFor([&] { return count(daemon, line) > before; }, kTimeout);
    }
};

TEST_F(ProxyRoutes, DefaultAndAccountProxiesCarryTheEnginesRequestsAlsoAfterARestart)
{
    // Both daemons live through the two runs. After the restart they have the same ports and
    // credentials, so the stored records must still fit them.
    const velquor::testkit::Tinyproxy http;
    const velquor::testkit::Microsocks socks;
    const std::string target = "127.0.0.1:" + std::to_string(site_.server().port());
    const std::string tunnel = "CONNECT " + target;
    const std::string carried = "connected to " + target;

    {
        // The block ends the life of both cards, and of the accounts they hold, before the run is
        // reset below.
        EngineRun& run = start();
        const auto withOwn = run.add("socksuser");
        const auto plain = run.add("plainuser");
        ProxyViewModel* defaultProxy = run.proxies().defaultProxy();
        // The strings behind these pointers last until the call is over, which is enough because
        // fill() copies them into the form.
        fill(*defaultProxy->setupProxyViewModel(), 1, "127.0.0.1", std::to_string(http.port()).c_str(),
             http.user().c_str(), http.password().c_str());
        defaultProxy->setup();
        ProxyViewModel* own = withOwn->proxyViewModel();
        fill(*own->setupProxyViewModel(), 2, "127.0.0.1", std::to_string(socks.port()).c_str(),
             socks.user().c_str(), socks.password().c_str());
        own->setup();
        // A proxy that is off would let the requests pass it by, and the waits below would run to
        // their timeout without saying why.
        ASSERT_TRUE(defaultProxy->isEnabled());
        ASSERT_TRUE(own->isEnabled());

        std::size_t before = count(socks, carried);
        run.refresh(own->account());
        EXPECT_TRUE(carriedAnother(socks, carried, before)) << socks.log();
        before = count(http, tunnel);
        // This account has no proxy of its own, so its request shows that the default one carries
        // it.
        run.refresh(plain->proxyViewModel()->account());
        EXPECT_TRUE(carriedAnother(http, tunnel, before)) << http.log();
    }
    // The engine is closed first, so the files hold what it wrote and nothing changes them while
    // they are read.
    run_.reset();
    // Both passwords are stored, encrypted only.
    for (const QString& name : {QStringLiteral("context.db"), QStringLiteral("context.db-wal")})
    {
        QFile file(dataFile(name));
        // SQLite normally removes the -wal file when the last connection closes, so a missing file
        // is no failure.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Searches the raw bytes, so a password stored as plain text would be found in whatever
        // table or page it lies.
        EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(http.password()))) << name.toStdString();
        EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(socks.password()))) << name.toStdString();
    }

    // The next run restores both from the engine's storage.
    EngineRun& run = start();
    // Keyed by user name, so the test does not depend on the order in which the engine returns its
    // accounts. The map also keeps the cards alive to the end.
    std::map<std::string, QSharedPointer<Card>> cards;
    for (const auto& account : run.engine()->accounts())
        cards[account->userName()] = run.show(account);
    // Stops here if an account is missing, because looking up an absent name in the map would
    // insert a null card.
    ASSERT_EQ(cards.size(), 2u);
    ProxyViewModel* defaultProxy = run.proxies().defaultProxy();
    EXPECT_TRUE(defaultProxy->isEnabled());
    // The record type is ProxyType::Http, from the https row, and the view model reads that as
    // HTTPS.
    EXPECT_EQ(defaultProxy->proxyType(), ProxyViewModel::HTTPS);
    EXPECT_EQ(defaultProxy->port().toStdString(), std::to_string(http.port()));
    EXPECT_EQ(defaultProxy->password().toStdString(), http.password());
    ProxyViewModel* own = cards["socksuser"]->proxyViewModel();
    EXPECT_TRUE(own->isEnabled());
    // The proxy restored from storage differs from the default in type and port, so the account is
    // not taken for one that follows it.
    EXPECT_FALSE(own->isUsingDefaultProxy());
    EXPECT_EQ(own->proxyType(), ProxyViewModel::SOCKS5);
    EXPECT_TRUE(cards["plainuser"]->proxyViewModel()->isUsingDefaultProxy());

    // The count starts anew, since the daemons' logs still hold the first run. One request per
    // account here and one before the restart make the four the site is asked for below.
    std::size_t before = count(socks, carried);
    run.refresh(own->account());
    EXPECT_TRUE(carriedAnother(socks, carried, before)) << socks.log();
    before = count(http, tunnel);
    run.refresh(cards["plainuser"]->proxyViewModel()->account());
    EXPECT_TRUE(carriedAnother(http, tunnel, before)) << http.log();

    // The site got the requests the proxies carried.
    EXPECT_TRUE(QTest::qWaitFor([this] { return site_.server().requests().size() >= 4; }, kTimeout));
    for (const auto& line : log_.records())
    {
        EXPECT_EQ(line.message.find(http.password()), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(socks.password()), std::string::npos) << line.message;
    }
}

} // namespace
} // namespace ViewModel
} // namespace TandrelBase

#include "Proxies_test.moc"
