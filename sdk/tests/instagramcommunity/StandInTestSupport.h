#pragma once

// An engine database test whose Core reaches the site stand-in and its
// picture host over TLS, with the site address pointed at the stand-in.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInProfiles.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

class StandInTest : public DatabaseTest
{
protected:
    // Opens a Core with the data folder "data".
    void SetUp() override;
    void TearDown() override;

    // Points the current Core's connections at the stand-in (again after
    // another open()).
    void reachTheStandIn();

    testkit::InstagramStandIn site_;
    testkit::InstagramStandInProfiles profiles_{site_};
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
