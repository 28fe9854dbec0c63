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

void StandInTest::SetUp()
{
    DatabaseTest::SetUp();
    std::filesystem::create_directories(path("data"));
    open(path("data"));
    instagram::setSiteAddress(instagram::SiteAddress::forHost(testkit::InstagramStandIn::domain(),
                                                              testkit::InstagramStandIn::host()));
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
    const auto settings = core_->getHttpContext().connectionSettings();
    settings->connectTo[testkit::InstagramStandIn::host()] = site_.connectTo();
    settings->connectTo[testkit::InstagramStandInProfiles::pictureHost()] = profiles_.pictureConnectTo();
    settings->caFile = testkit::TestCertificates::instance().caFile();
    settings->openTimeout = 10000;
    settings->readTimeout = 10000;
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
