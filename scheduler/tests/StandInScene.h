#pragma once

// The engine of a fresh home reaching the site stand-in over TLS (logins and
// publishing), with an accounts column and settings of the given classes;
// accounts are logged in on the stand-in and handed to the column. Made
// inside a SchedulerTest::Home.

#include <atomic>
#include <memory>

#include <QSettings>
#include <QSharedPointer>
#include <QTest>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>

#include <Base/Qml/ImageProvider.h>
#include <Notification/UserNotificationCenter.h>

#include "Scheduler/NetworkEndpoints.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace SchedulerTest
{

template <class Accounts, class Settings = ViewModel::SettingsViewModel> struct StandInScene
{
    using AccountPtr = boost::shared_ptr<velquor::instagramcommunity::Account>;
    static constexpr const char* kPassword = "s3cret";

    StandInScene()
    {
        QSettings().setValue("Endpoints/instagram", "https://www.instagram.test");
        settings = QSharedPointer<Settings>::create(nullptr);
        settings->setNetworkEndpoints(Scheduler::NetworkEndpoints::read());
        settings->restore();
        const auto connection = settings->context()->connectionSettings();
        connection->connectTo[velquor::testkit::InstagramStandIn::host()] = site.connectTo();
        connection->caFile = velquor::testkit::TestCertificates::instance().caFile();
        accounts = std::make_unique<Accounts>(settings, nullptr, images);
    }
    ~StandInScene()
    {
        accounts.reset();
        settings.reset();
    }

    bool loaded() const
    {
        return QTest::qWaitFor(
            [&] { return accounts->initializationStatus() == Accounts::InitializedStatus; }, kTimeout);
    }

    // An account logged in on the stand-in, stored by the engine, without a
    // card; an account of an earlier run logs in again on this stand-in.
    AccountPtr logIn(const char* name, AccountPtr account = nullptr)
    {
        velquor::testkit::StandInAccount known;
        known.userName = name;
        known.password = kPassword;
        login.addAccount(known);
        if (!account)
            account = settings->context()->createAccount(name);
        std::atomic<bool> answered{false};
        account->auth(name, kPassword, [&](const AccountPtr&) { answered = true; });
        if (!QTest::qWaitFor([&] { return answered.load(); }, kTimeout) || !account->authorized())
            return nullptr;
        return account;
    }

    // Logs a new stand-in account in and hands it to the column; its card.
    template <class Card = ViewModel::AccountViewModel> QSharedPointer<Card> add(const char* name)
    {
        const AccountPtr account = logIn(name);
        if (!account)
            return nullptr;
        accounts->addAccountAdd(account);
        return card<Card>(account);
    }

    template <class Card = ViewModel::AccountViewModel>
    QSharedPointer<Card> card(const AccountPtr& account) const
    {
        for (const auto& card : accounts->cards())
            if (card->account() == account)
                return card.template dynamicCast<Card>();
        return nullptr;
    }

    velquor::testkit::InstagramStandIn site;
    velquor::testkit::InstagramStandInLogin login{site};
    velquor::testkit::InstagramStandInPublishing publishing{site};
    QSharedPointer<Notification::UserNotificationCenter> centre =
        Notification::UserNotificationCenter::initialize();
    QSharedPointer<Base::Qml::ImageProvider> images =
        QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatioByExpanding);
    QSharedPointer<Settings> settings;
    std::unique_ptr<Accounts> accounts;
};

} // namespace SchedulerTest
