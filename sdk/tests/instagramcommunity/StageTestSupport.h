#pragma once

// Drives a search stage the way its owner does: one continueProcess at a
// time, the next only after the report of the previous one came.

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/SearchAsyncBase.h>
#include <velquor/instagramcommunity/SearchResult.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// The reports, each read by `read(result, error, final)`, until a final one
// or `most` of them; a stage that refuses or stays silent fails the test.
template <class Report, class Read>
std::vector<Report> driveStage(SearchAsyncBase& stage, Read read, std::size_t most = 100000)
{
    std::vector<Report> reports;
    while (reports.size() < most)
    {
        auto promise = std::make_shared<std::promise<std::pair<Report, bool>>>();
        auto future = promise->get_future();
        const bool asked = stage.continueProcess(
            [promise, read](const boost::shared_ptr<SearchResult>& result,
                            const boost::system::error_code& error, bool final) {
                promise->set_value({read(result, error, final), final});
            });
        if (!asked || future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            ADD_FAILURE() << "no report after " << reports.size();
            break;
        }
        const auto report = future.get();
        reports.push_back(report.first);
        if (report.second)
            break;
    }
    return reports;
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
