#pragma once

// An engine database test whose Core reaches the site stand-in and its
// picture host over TLS, its site being the stand-in's.

#include "accounts/details/AccountImpl.h"
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// The demo account's password and the path prefix of photo uploads on the
// site stand-in.
inline constexpr char kPassword[] = "Pa55-secret-word";
inline constexpr char kUploadPrefix[] = "/rupload_igphoto/fb_uploader_";

// The maker's settings server: serves the internal and the restriction
// settings files ("{}" until a test sets other replies) over TLS.
struct SettingsStandIn
{
    static const char* const kInternalPath;
    static const char* const kRestrictionPath;

    SettingsStandIn();
    // Hands the Core the two addresses.
    void serve(Core& core) const;

    testkit::LoopbackServer server{testkit::ServerOptions{true}};
};

// The stand-in's site, as a Core that talks to it is made with.
instagram::SiteAddress standInSite();
// The options with the site the stand-in's.
CoreOptions onTheStandIn(CoreOptions options = CoreOptions());

// Points the Core's connections at the stand-in's server, trusting the test
// CA, with time-outs a loaded machine needs. The Core must have been made
// with onTheStandIn options.
void reachStandIn(Core& core, const testkit::InstagramStandIn& site);

class StandInTest : public DatabaseTest
{
protected:
    // Opens a Core with the data folder "data" and options_.
    void SetUp() override;
    void TearDown() override;

    // As the database test's, the Core's site being the stand-in's.
    Database& open(const std::string& tempPath = std::string(), const CoreOptions& options = CoreOptions());

    // Points the current Core's connections at the stand-in (again after
    // another open()).
    void reachTheStandIn();

    // An account the login stand-in knows with that password, logged in by
    // password on the current Core (not registered with it); empty, with a
    // failure recorded, when the login does not succeed.
    boost::shared_ptr<AccountImpl> loggedInAccount(testkit::InstagramStandInLogin& login,
                                                   const std::string& userName, const std::string& password);

    // What the first Core is made with; a fixture sets it before SetUp.
    CoreOptions options_;
    testkit::InstagramStandIn site_;
    testkit::InstagramStandInProfiles profiles_{site_};
};

// The stand-in test with "anna" logged in by password and added to the Core,
// whose activity feed is off; she is disposed of at the end.
class StandInLoggedInTest : public StandInTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // What SetUp does after the Core is made; for fixtures that make their
    // own Core first.
    void logInAnna();

    testkit::InstagramStandInLogin login_{site_};
    boost::shared_ptr<AccountImpl> account_;
};

// The stand-in test with an account "me" and its context on the Core, not
// logged in.
class StandInAccountTest : public StandInTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    boost::shared_ptr<Account> account_;
    boost::shared_ptr<AccountContext> context_;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
