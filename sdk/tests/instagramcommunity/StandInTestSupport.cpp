#include "StandInTestSupport.h"

#include <filesystem>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/testkit/TestCertificates.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

const char* const SettingsStandIn::kInternalPath = "/app/settings/tandrel-internal.json";
const char* const SettingsStandIn::kRestrictionPath = "/app/settings/v2/tandrel-restriction-settings.json";

SettingsStandIn::SettingsStandIn()
{
    server.on("GET", kInternalPath, testkit::Reply::withBody("{}"));
    server.on("GET", kRestrictionPath, testkit::Reply::withBody("{}"));
}

void SettingsStandIn::serve(Core& core) const
{
    core.setInternalSettingsUrl({server.url(kInternalPath)});
    core.setRestrictionSettingsUrl({server.url(kRestrictionPath)});
}

void reachStandIn(Core& core, const testkit::InstagramStandIn& site)
{
    instagram::setSiteAddress(instagram::SiteAddress::forHost(testkit::InstagramStandIn::domain(),
                                                              testkit::InstagramStandIn::host()));
    const auto settings = core.getHttpContext().connectionSettings();
    settings->connectTo[testkit::InstagramStandIn::host()] = site.connectTo();
    settings->caFile = testkit::TestCertificates::instance().caFile();
    settings->openTimeout = 10000;
    settings->readTimeout = 10000;
}

void StandInTest::SetUp()
{
    DatabaseTest::SetUp();
    std::filesystem::create_directories(path("data"));
    open(path("data"));
    reachTheStandIn();
}

void StandInTest::TearDown()
{
    if (core_)
        core_->dispose();
    DatabaseTest::TearDown();
    instagram::setSiteAddress(instagram::SiteAddress::defaults());
}

void StandInTest::reachTheStandIn()
{
    reachStandIn(*core_, site_);
    core_->getHttpContext()
        .connectionSettings()
        ->connectTo[testkit::InstagramStandInProfiles::pictureHost()] = profiles_.pictureConnectTo();
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
