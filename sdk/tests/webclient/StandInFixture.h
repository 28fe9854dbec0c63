#pragma once

// The site stand-in reached as https://www.instagram.test over real TLS,
// with the account's requests sent through AsyncHttpRequestSession and an
// InstagramSession, as the engine sends them.

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/InstagramSession.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/TestCertificates.h>

namespace velquor
{
namespace testkit
{

class StandInFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = boost::make_shared<AsyncContext>(AsyncContext::ExceptionHandler());
        const auto settings = context->getHttpContext().connectionSettings();
        settings->connectTo[InstagramStandIn::host()] = site.connectTo();
        settings->caFile = TestCertificates::instance().caFile();
    }

    void TearDown() override
    {
        testing::internal::CaptureStdout();
        context->dispose();
        testing::internal::GetCapturedStdout();
    }

    // A session whose cookie jar holds a fresh sessionid of `user`; its
    // relogin texts are collected in `relogins`.
    boost::shared_ptr<instagram::InstagramSession> loggedIn(const std::string& user)
    {
        http::HttpCookies jar;
        sessionId = site.issueSession(user).id;
        jar.SetCookie("sessionid", sessionId);
        instagram::InstagramSession::Jars jars;
        jars[InstagramStandIn::host()] = jar;
        return instagram::InstagramSession::create(siteAddress, jars, reloginCallback(),
                                                   instagram::InstagramSession::Callback());
    }

    instagram::InstagramSession::Callback reloginCallback()
    {
        return [this](const std::string& text)
        {
            std::lock_guard<std::mutex> lock(mutex);
            relogins.push_back(text);
        };
    }

    // Without a session the request goes out as built.
    http::HttpSimpleResponse perform(const http::HttpSessionEmulatorPtr& session,
                                     const http::HttpSimpleRequest& request)
    {
        auto done = std::make_shared<std::promise<http::HttpSimpleResponse>>();
        AsyncHttpRequestSession::create(context, session)
            ->perform(request, [done](const http::HttpSimpleResponse& r) { done->set_value(r); });
        auto future = done->get_future();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        {
            ADD_FAILURE() << "no reply for " << request.url;
            return {};
        }
        return future.get();
    }

    InstagramStandIn site;
    // Where the sessions and builders of a test send the requests.
    const instagram::SiteAddress siteAddress =
        instagram::SiteAddress::forHost(InstagramStandIn::domain(), InstagramStandIn::host());
    boost::shared_ptr<AsyncContext> context;
    std::mutex mutex;
    std::vector<std::string> relogins;
    std::string sessionId; // of the last loggedIn
};

} // namespace testkit
} // namespace velquor
