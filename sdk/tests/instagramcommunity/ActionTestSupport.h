#pragma once

// Runs an action the way its task does: once, waiting for its one report.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/actions/InstagramAction.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// The result the run's callback received, once it has been called.
inline ActionResult runOnce(const boost::shared_ptr<InstagramAction>& action)
{
    std::promise<ActionResult> reported;
    action->perfrom([&reported](const boost::shared_ptr<InstagramAction>&, const ActionResult& result)
                    { reported.set_value(result); });
    auto done = reported.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return done.get();
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
