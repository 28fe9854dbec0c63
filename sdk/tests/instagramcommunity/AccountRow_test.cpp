// The account's stored row and its own network: secrets encrypted or not
// stored, settings that cannot be read kept and blocking, and the account's
// requests going through its own proxy while the engine's do not.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Cryptography.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/ProxyDaemons.h>
#include <velquor/testkit/TestCertificates.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using velquor::http::HttpSimpleRequest;
using velquor::http::HttpSimpleResponse;

namespace
{

// The tests share the Core, its database and its log, all ready once open() has run after the base
// setup.
class AccountRows : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
    }

    // A newly opened Core has no private key, so a test that wants secrets stored must call
    // genPrivateKey() through this first.
    Cryptography& crypto() { return core_->cryptography(); }

    // What the performer answers, or a timed_out error.
    static HttpSimpleResponse perform(const velquor::http::HttpRequestPerformPtr& performer,
                                      const std::string& url)
    {
        // The callback holds its own reference to the promise, so a reply that comes after the
        // wait has timed out still finds it alive.
        auto done = std::make_shared<std::promise<HttpSimpleResponse>>();
        HttpSimpleRequest request;
        request.url = url;
        performer->perform(request, [done](const HttpSimpleResponse& reply) { done->set_value(reply); });
        // Taking the future after perform() loses nothing: if the callback has already run, its
        // value waits in the shared state.
        auto future = done->get_future();
        // The limit turns a reply that never comes into an ordinary error, which the caller's
        // expectation reports instead of the test hanging.
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            HttpSimpleResponse none;
            none.error = boost::system::errc::make_error_code(boost::system::errc::timed_out);
            return none;
        }
        return future.get();
    }
};

} // namespace

TEST_F(AccountRows, RoundTripThroughTheDatabaseWithSecretsEncrypted)
{
    // The key must exist before encodeString() below, and later for the row to hold any secret.
    ASSERT_FALSE(crypto().genPrivateKey().empty());
    DatabaseAccountEntry stored;
    stored.user = "me.name";
    stored.session = crypto().encodeString("SESSION-4711");
    stored.location = "52.5 13.4 1700000000 2";
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, stored);
    EXPECT_EQ("SESSION-4711", account->sessionId());
    // A stored session on its own does not make the account authorized.
    EXPECT_FALSE(account->authorized());

    velquor::http::HttpProxySettings proxy;
    proxy.type = velquor::http::ProxyType::Socks5;
    proxy.address = "127.0.0.1";
    proxy.port = "1080";
    proxy.user = "proxy-user";
    proxy.password = "proxy-secret";
    account->connectionSettings()->setProxy(proxy);
    account->connectionSettings()->readTimeout = 4321;

    const DatabaseAccountEntry row = account->toDatabaseEntry();
    EXPECT_EQ("me.name", row.user);
    EXPECT_EQ(stored.location, row.location);
    EXPECT_EQ("", row.password);
    // Two checks belong together here: the plain text must not show in the row, and the same key
    // must still bring it back.
    EXPECT_EQ(std::string::npos, row.session.find("SESSION-4711"));
    EXPECT_EQ("SESSION-4711", crypto().decodeString(row.session));
    EXPECT_EQ(std::string::npos, row.connection_settings.find("proxy-secret"));
    // This only shows that the settings decode. Their content is compared further down, after the
    // trip through the database.
    EXPECT_NE("", crypto().decodeString(row.connection_settings));

    const boost::uuids::uuid id = database().updateAccount(row);
    // Joining both encrypted columns in the query lets one search cover them.
    EXPECT_EQ(std::string::npos, value("SELECT session || connection_settings FROM Account").find("SESSION"));
    const std::vector<DatabaseAccountEntry> rows = database().loadAccounts();
    ASSERT_EQ(1u, rows.size());
    // The second account is built from the loaded row, not from the one in memory, so the values
    // below have been through the database. Its identifier is the one updateAccount() returned.
    const boost::shared_ptr<AccountImpl> restored = AccountImpl::create(core_, rows[0]);
    EXPECT_EQ(id, restored->identifier());
    EXPECT_EQ("SESSION-4711", restored->sessionId());
    EXPECT_EQ("proxy-secret", restored->connectionSettings()->proxy().password);
    EXPECT_EQ(velquor::http::ProxyType::Socks5, restored->connectionSettings()->proxy().type);
    EXPECT_EQ(4321, restored->connectionSettings()->readTimeout);
}

TEST_F(AccountRows, SecretsAreNeverStoredPlain)
{
    DatabaseAccountEntry stored;
    stored.user = "plain";
    stored.session = "SESSION-PLAIN";
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, stored);
    // The call gives the account its own settings, so the empty column below comes from the
    // missing key and not from there being nothing to store.
    account->connectionSettings();
    // No key: both left empty.
    DatabaseAccountEntry row = account->toDatabaseEntry();
    EXPECT_EQ("plain", row.user);
    EXPECT_EQ("", row.session);
    EXPECT_EQ("", row.connection_settings);

    // No Core: the same, and no own settings to be had.
    const boost::shared_ptr<AccountImpl> orphan = AccountImpl::create(boost::shared_ptr<Core>(), "@orphan\n");
    // The leading @ and the trailing line break are stripped from the name given.
    EXPECT_EQ("orphan", orphan->userName());
    row = orphan->toDatabaseEntry();
    EXPECT_EQ("", row.session);
    EXPECT_EQ("", row.connection_settings);
    // Without a Core both calls throw and do not fall back to some default connection.
    EXPECT_THROW(orphan->connectionSettings(), std::logic_error);
    EXPECT_THROW(orphan->httpRequest(), std::logic_error);
}

TEST_F(AccountRows, FirstOwnSettingsHaveNoProxyAndResetDropsThem)
{
    ASSERT_FALSE(crypto().genPrivateKey().empty());
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "fresh");
    // Until connectionSettings() is first called there is nothing of the account's own to store.
    EXPECT_EQ("", account->toDatabaseEntry().connection_settings);
    const velquor::http::HttpProxySettings proxy = account->connectionSettings()->proxy();
    EXPECT_FALSE(proxy.enabled);
    EXPECT_EQ("http", proxy.port);
    EXPECT_EQ("", proxy.address);
    // That first call is enough to make the settings part of the row, even with the proxy
    // disabled.
    EXPECT_NE("", account->toDatabaseEntry().connection_settings);
    // The account has an object of its own, so setting its proxy leaves the engine's settings
    // alone.
    EXPECT_NE(core_->getHttpContext().connectionSettings(), account->connectionSettings());
    account->resetConnectionSettings();
    EXPECT_EQ("", account->toDatabaseEntry().connection_settings);
}

TEST_F(AccountRows, UnreadableSettingsAreKeptAndBlockRequestsUntilTheProxyIsSet)
{
    DatabaseAccountEntry stored;
    stored.user = "broken";
    stored.connection_settings = "{not json";
    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, stored);
    // The decoding is tried while the account is being created: the error is logged before
    // anything asks for the settings.
    const auto lines = logLines(2, "AccountImpl");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("Decode account connection settings error: "));
    // The unreadable text is written back as it came, so saving the account does not destroy it.
    EXPECT_EQ("{not json", account->toDatabaseEntry().connection_settings);

    // Never out without the proxy the user chose, not even through the factory.
    const HttpSimpleResponse refused =
        perform(ICHttpRequestPerform::create(core_, account), "https://127.0.0.1:1/never");
    // This particular code tells a request that was held back from one that was tried and could
    // not connect.
    EXPECT_EQ(boost::system::error_code(1, getGeneralErrorCategory()), refused.error);

    velquor::http::HttpProxySettings direct;
    // A disabled proxy is a choice too: setting it lifts the block just as an enabled one would.
    direct.enabled = false;
    account->connectionSettings()->setProxy(direct);
    // The request is now really tried. It is only required not to fail with the blocking code,
    // since what the connection itself gives does not matter here.
    EXPECT_NE(boost::system::error_code(1, getGeneralErrorCategory()),
              perform(account->httpRequest(), "https://127.0.0.1:1/closed").error);
    // Once the proxy is set, the new settings take the place of the kept text.
    EXPECT_NE("{not json", account->toDatabaseEntry().connection_settings);
}

TEST_F(AccountRows, AccountRequestsGoThroughItsProxyTheEnginesDoNot)
{
    testkit::InstagramStandIn site;
    site.addUser(testkit::StandInUser("zed"));
    const testkit::Microsocks socks;
    const auto engine = core_->getHttpContext().connectionSettings();
    engine->connectTo[testkit::InstagramStandIn::host()] = site.connectTo();
    engine->caFile = testkit::TestCertificates::instance().caFile();

    const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, "me");
    const std::string url = testkit::InstagramStandIn::url("/");
    // An enabled proxy without an address leaves the engine's context in use.
    velquor::http::HttpProxySettings proxy = socks.settings();
    proxy.address.clear();
    account->connectionSettings()->setProxy(proxy);
    EXPECT_FALSE(perform(account->httpRequest(), url).error);

    proxy.address = socks.address();
    account->connectionSettings()->setProxy(proxy);
    EXPECT_FALSE(perform(account->httpRequest(), url).error);
    EXPECT_FALSE(perform(ICHttpRequestPerform::create(core_, boost::shared_ptr<Account>()), url).error);
    // All three requests arrive whichever way they went, so the server's count says nothing of the
    // route. The proxy's log below does.
    EXPECT_EQ(3u, site.server().requests().size());

    const std::string target = "connected to 127.0.0.1:" + std::to_string(site.server().port());
    // The daemon writes its log on its own time, so the line is waited for before it is counted.
    EXPECT_TRUE(socks.waitForLog(target)) << socks.log();
    std::size_t carried = 0;
    for (std::size_t at = socks.log().find(target); at != std::string::npos;
         at = socks.log().find(target, at + 1))
        ++carried;
    // Of the three requests only the second, made for the account with a full proxy address, may
    // appear. Had the engine's request gone the same way, there would be two.
    EXPECT_EQ(1u, carried) << socks.log();
}

// Today's count less the followers gained since the time, plus those lost.
TEST_F(AccountRows, FollowersCountAtWindsTheCountBack)
{
    // Three hours leave room for the events: at one a second, the 120 follows end two minutes
    // after `since`, well before now.
    const long now = static_cast<long>(std::time(nullptr));
    const long since = now - 3 * 3600;
    struct Case
    {
        const char* name;
        int gained, lost; // after `since`
        long at;
        int expected;
    };
    // Each starts from 100 followers. 100 - 30 + 5 gives 75; 100 - 120 gives -20, which is raised
    // to 0 with a warning; no event lies after a time to come, so 100 stands.
    const Case cases[] = {
        {"gains and losses", 30, 5, since, 75},
        {"more gained than there are", 120, 0, since, 0},
        {"a time to come", 30, 5, now + 3600, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Stored, so that its events are its own.
        DatabaseAccountEntry row;
        row.id = addAccount(c.name);
        row.user = "anna";
        const boost::shared_ptr<AccountImpl> account = AccountImpl::create(core_, row);
        const boost::shared_ptr<AccountContext> context = AccountContext::create(core_, account);
        // A name-only profile has no count yet.
        EXPECT_EQ(0, account->followersCountAt(static_cast<std::int32_t>(c.at)));
        velquor::instagram::UserDescription profile;
        profile.userName = "anna";
        profile.userId = "77";
        profile.followersCount = 100;
        // The full profile replaces the data of the account's user, and with it comes the count of
        // 100 that the winding back starts from.
        account->user()->reset(UserImpl::create(core_, account, profile, true));
        LabeledTimingEvents& events = core_->events(account);
        // Before the time: not counted.
        events.registerEvent("instagram.follow", since - 60);
        events.registerEvent("instagram.unfollow", since - 60);
        for (int i = 0; i < c.gained; ++i)
            events.registerEvent("instagram.follow", since + 1 + i);
        for (int i = 0; i < c.lost; ++i)
            events.registerEvent("instagram.unfollow", since + 1 + i);
        EXPECT_EQ(c.expected, account->followersCountAt(static_cast<std::int32_t>(c.at)));
        account->dispose();
    }
    const std::vector<std::string> warnings = logLines(3, "AccountImpl");
    // Only the second case falls below zero, so the three cases together leave a single warning.
    ASSERT_EQ(1u, warnings.size());
    // The figures also show that the pair of events before `since` was left out: with them they
    // would read 121 and 1.
    EXPECT_EQ("negative followersCountAt: followersCount = 100, follow = 120, unfollow = 0", warnings[0]);

    // Without a Core there is nothing to count.
    const boost::shared_ptr<AccountImpl> orphan = AccountImpl::create(boost::shared_ptr<Core>(), "anna");
    EXPECT_EQ(0, orphan->followersCountAt(static_cast<std::int32_t>(since)));

    // Nor for an account the Core does not hold: it has no event log.
    const boost::shared_ptr<AccountImpl> stray = AccountImpl::create(core_, "anna");
    velquor::instagram::UserDescription profile;
    profile.userName = "anna";
    profile.followersCount = 100;
    // The count of 100 is set here, so the 0 expected next comes from the missing event log and
    // not from a profile without a count.
    stray->user()->reset(UserImpl::create(core_, stray, profile, true));
    EXPECT_EQ(0, stray->followersCountAt(static_cast<std::int32_t>(since)));
    stray->dispose();
}
