// The login card on the real login flow and engine against the site stand-in:
// every way a login step fails ends the spinner, says why under the field and
// leaves the step to be tried again; once the fault is gone, the corrected
// entry signs in. Typed and pressed as a person does it.
#include "TandrelBase/ViewModel/AddAccountViewModel.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>
#include <QTest>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/ProxyDaemons.h>

#include <gtest/gtest.h>

#include "AccountsTestSupport.h"
#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "KitTestSupport.h"
#include "Mvvm/Qml/MetaTypeInit.h"
#include "TandrelBase/MetaTypeInit.h"
#include "WindowDriver.h"

namespace TandrelBase
{
namespace test
{
namespace
{

using velquor::testkit::RouteFault;

class LoginCardFailures : public AccountsFixture
{
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // A site error is asked again after 20 ms, as the engine does after
        // 70 s.
        accounts_ = loadedAccounts(
            [](EngineSettings& settings)
            {
                auto timing = settings.timing();
                timing.loginRetryPause = std::chrono::milliseconds(20);
                settings.setTiming(timing);
            });
        ASSERT_TRUE(accounts_);
        // A connection that stays silent is given up after the open time-out.
        settings_->context()->connectionSettings()->openTimeout = 1500;
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view_.engine()->addImportPath(QString::fromLatin1(path));
        view_.rootContext()->setContextProperty(QStringLiteral("themeContext"), QStringLiteral("tandrel"));
        view_.rootContext()->setContextProperty(QStringLiteral("loginFlow"), flow());
        view_.setSource(QUrl(Gui::test::qmlFile(
            "LoginCard.qml",
            "import QtQuick 2.15\nimport velquor.tandrel 1.0\n"
            "AddAccountView { width: 480; height: 560; viewModel: loginFlow; focus: true }")));
        ASSERT_EQ(view_.status(), QQuickView::Ready) << view_.errors().value(0).toString().toStdString();
        view_.show();
        view_.requestActivate();
        ASSERT_TRUE(waitFor([this] { return view_.isExposed(); }));
        flow()->add();
    }

    void TearDown() override
    {
        view_.close();
        accounts_.reset();
        AccountsFixture::TearDown();
    }

    ViewModel::AddAccountViewModel* flow() const { return accounts_->addAccountViewModel(); }
    QQuickItem* item(const QString& name) const
    {
        return velquor::test::visibleItem(view_.contentItem(), qPrintable(name));
    }

    ::testing::AssertionResult click(const QString& name)
    {
        if (driver_.click(item(name)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name.toStdString() << ": " << driver_.failure().toStdString();
    }

    // The field's text replaced by the keys, until it reads them.
    ::testing::AssertionResult type(const QString& field, const QString& text)
    {
        if (!driver_.retype(item(field), text))
            return ::testing::AssertionFailure() << driver_.failure().toStdString();
        if (item(field)->property("text").toString() != text)
            return ::testing::AssertionFailure() << field.toStdString() << " shows "
                                                 << item(field)->property("text").toString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The button's spinner turns until the step ends.
    bool spinning(const QString& button) const
    {
        QQuickItem* found = item(button);
        return found && found->property("busy").toBool();
    }

    std::unique_ptr<TestAccounts> accounts_;
    QQuickView view_;
    velquor::test::WindowDriver driver_{&view_};
};

struct FailureCase
{
    const char* name;
    // Each row signs a stand-in account of its own in at its end.
    const char* user;
    // Sets the site or the network up before the login.
    std::function<void(velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings&)> arrange;
    const char* password;
    // Typed on the two-factor page when not null.
    const char* code;
    // The field whose words tell what went wrong, and the start of its text.
    const char* message;
    std::string text;
};

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

velquor::http::HttpProxySettings proxyAt(quint16 port)
{
    velquor::http::HttpProxySettings proxy;
    proxy.type = velquor::http::ProxyType::Http;
    proxy.address = "127.0.0.1";
    proxy.port = std::to_string(port);
    proxy.enabled = true;
    return proxy;
}

TEST_F(LoginCardFailures, EachFailureEndsTheSpinnerWithWordsUnderTheField)
{
    // Takes connections and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    for (const char* user : {"anna", "cara", "dora", "emil", "fern", "gus", "hedy"})
        addSiteAccount(user);
    // Working proxies: one that takes anybody, one that wants credentials.
    velquor::testkit::Tinyproxy open(velquor::testkit::Tinyproxy::Options{"", ""});
    velquor::testkit::Tinyproxy guarded;
    velquor::testkit::StandInAccount bert;
    bert.userName = "bert";
    bert.password = kPassword;
    bert.twoFactor = true;
    login_.addAccount(bert);

    const auto none = [](velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings&) {};
    const quint16 refusing = closedPort();
    // A failure on the way through a proxy names the proxy.
    const auto through = [](quint16 port)
    { return "Impossible to connect through the proxy 127.0.0.1:" + std::to_string(port) + ": "; };
    const FailureCase cases[] = {
        {"wrong password", "anna", none, "guess", nullptr, "passwordMessage",
         "Impossible to sign in. Probably the incorrect password entered."},
        {"wrong two-factor code", "bert", none, kPassword, "111111", "twoFactorMessage",
         "Please check the security code and try again."},
        {"proxy where nothing listens", "cara",
         [refusing](velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings& connection)
         { connection.setProxy(proxyAt(refusing)); },
         kPassword, nullptr, "passwordMessage", through(refusing) + "Connection refused"},
        {"proxy that goes silent", "dora",
         [&silent](velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings& connection)
         {
             connection.setProxy(proxyAt(silent.serverPort()));
             // Each try waits the whole open time-out: a short one here,
             // the fixture's for every working route.
             connection.openTimeout = 300;
         },
         // Whose silence it was, the proxy's or the site's behind it, the
         // connection cannot tell.
         kPassword, nullptr, "passwordMessage", "Impossible to connect to Instagram: no answer in time"},
        {"site error", "emil",
         [](velquor::testkit::InstagramStandIn& site, velquor::http::HttpConnectionSettings&)
         { site.setFault("GET", "/", RouteFault::ServerError); },
         kPassword, nullptr, "passwordMessage", "Impossible to connect to Instagram: Internal Server Error"},
        // Only the proxy's own failure names it: the site behind a working
        // one answers for itself.
        {"site error through a working proxy", "fern",
         [&open](velquor::testkit::InstagramStandIn& site, velquor::http::HttpConnectionSettings& connection)
         {
             connection.setProxy(open.settings());
             site.setFault("GET", "/", RouteFault::ServerError);
         },
         kPassword, nullptr, "passwordMessage", "Impossible to connect to Instagram: Internal Server Error"},
        {"site's certificate refused through a working proxy", "gus",
         [&open](velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings& connection)
         {
             connection.setProxy(open.settings());
             connection.caFile.clear();
         },
         kPassword, nullptr, "passwordMessage", "Impossible to connect to Instagram: "},
        {"proxy refusing its credentials", "hedy",
         [&guarded](velquor::testkit::InstagramStandIn&, velquor::http::HttpConnectionSettings& connection)
         {
             auto proxy = guarded.settings();
             proxy.password = "not-the-password";
             connection.setProxy(proxy);
         },
         kPassword, nullptr, "passwordMessage", through(guarded.port()) + "Unauthorized"},
    };
    auto& connection = *settings_->context()->connectionSettings();
    const std::string trusted = connection.caFile;
    const std::int32_t openTimeout = connection.openTimeout;
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        site_.clearFaults();
        connection.setProxy(velquor::http::HttpProxySettings());
        connection.caFile = trusted;
        connection.openTimeout = openTimeout;
        c.arrange(site_, connection);
        // Back to a fresh first page, as the card opens.
        flow()->reset();
        flow()->add();
        const QString user = QString::fromLatin1(c.user);
        // The card goes back to its first page after the last sign-in.
        ASSERT_TRUE(waitFor([this] { return item(QStringLiteral("username")) != nullptr; }));
        ASSERT_TRUE(type(QStringLiteral("username"), user));
        ASSERT_TRUE(type(QStringLiteral("password"), QString::fromLatin1(c.password)));
        ASSERT_TRUE(click(QStringLiteral("signIn")));
        QString button = QStringLiteral("signIn");
        if (c.code)
        {
            ASSERT_TRUE(waitFor([this] { return item(QStringLiteral("twoFactorPage")) != nullptr; }));
            ASSERT_TRUE(type(QStringLiteral("twoFactorCode"), QString::fromLatin1(c.code)));
            ASSERT_TRUE(click(QStringLiteral("confirm")));
            button = QStringLiteral("confirm");
        }
        QQuickItem* message = nullptr;
        ASSERT_TRUE(waitFor(
            [&]
            {
                message = item(QString::fromLatin1(c.message));
                return message && !spinning(button);
            }))
            << "state " << flow()->state();
        const QString text = message->property("text").toString();
        EXPECT_TRUE(text.startsWith(QString::fromStdString(c.text))) << text.toStdString();
        // The mark beside the field shows too, and the fields take keys again.
        const QString field = c.code ? QStringLiteral("twoFactorCode") : QStringLiteral("password");
        auto* handler = item(field)->property("stateHandler").value<QQuickItem*>();
        ASSERT_TRUE(handler);
        EXPECT_TRUE(handler->isVisible());
        EXPECT_TRUE(item(field)->isEnabled());
        // The step can be tried again at once: the button is back, and on
        // the two-factor page the code typed stays in its field.
        EXPECT_TRUE(item(button)->isEnabled());
        if (c.code)
        {
            EXPECT_EQ(item(field)->property("text").toString(), QString::fromLatin1(c.code));
        }

        // With the fault gone, the corrected entry typed signs in: the words
        // go with the first key, and the site lets the account in.
        site_.clearFaults();
        connection.setProxy(velquor::http::HttpProxySettings());
        connection.caFile = trusted;
        connection.openTimeout = openTimeout;
        const QString corrected = c.code ? QString::fromStdString(bert.code) : QString::fromLatin1(kPassword);
        ASSERT_TRUE(type(field, corrected));
        EXPECT_FALSE(item(QString::fromLatin1(c.message)));
        const int accounts = accounts_->accountCount();
        ASSERT_TRUE(click(button));
        // Signed in, the card hands the account to the list.
        ASSERT_TRUE(waitFor(
            [&]
            {
                const auto cards = accounts_->cards();
                return accounts_->accountCount() == accounts + 1 &&
                       std::any_of(cards.begin(), cards.end(),
                                   [&](const auto& card) { return card->username() == user; });
            }))
            << "state " << flow()->state();
        EXPECT_EQ(flow()->state(), ViewModel::AddAccountViewModel::ValidState);
        EXPECT_FALSE(item(QString::fromLatin1(c.message)));
    }
}

} // namespace
} // namespace test
} // namespace TandrelBase
