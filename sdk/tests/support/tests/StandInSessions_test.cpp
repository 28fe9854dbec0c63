// The site stand-in's sessions carried to a later stand-in, as the program
// does with a sessions file: the login stays valid there, an ended one does not.

#include <velquor/testkit/InstagramStandIn.h>

#include "TestClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor::testkit
{
namespace
{

// The user id a reply's "ds_user_id" cookie names: set only for a valid session.
std::string userIdCookie(InstagramStandIn& site, const std::string& sessionId)
{
    kit::ClientOptions options;
    options.tls = true;
    options.host = InstagramStandIn::host();
    const std::string connectTo = site.connectTo();
    const kit::ClientReply reply =
        kit::exchange(static_cast<std::uint16_t>(std::stoi(connectTo.substr(connectTo.rfind(':') + 1))),
                      "GET / HTTP/1.1\r\nHost: " + InstagramStandIn::host() +
                          "\r\nCookie: sessionid=" + sessionId + "\r\nConnection: close\r\n\r\n",
                      options);
    EXPECT_FALSE(reply.error) << reply.error.message();
    for (const HeaderField& field : reply.headers)
        if (field.name == "Set-Cookie" && field.value.rfind("ds_user_id=", 0) == 0)
            return field.value.substr(11, field.value.find(';') - 11);
    return {};
}

TEST(StandInSessions, ALoginCarriedToALaterStandInStaysValid)
{
    std::vector<StandInSession> kept;
    std::string keptId, endedId, userId;
    {
        InstagramStandIn first;
        const StandInSession anna = first.issueSession("anna");
        const StandInSession ended = first.issueSession("anna");
        first.endSession(ended.id);
        kept = first.sessions();
        keptId = anna.id;
        endedId = ended.id;
        userId = anna.userId;
    }
    ASSERT_EQ(kept.size(), 1u);

    InstagramStandIn later;
    EXPECT_EQ(userIdCookie(later, keptId), "");
    for (const StandInSession& session : kept)
        later.restoreSession(session);
    EXPECT_EQ(userIdCookie(later, keptId), userId);
    EXPECT_EQ(userIdCookie(later, endedId), "");
    ASSERT_TRUE(later.user("anna"));
    EXPECT_EQ(later.user("anna")->id, userId);
}

} // namespace
} // namespace velquor::testkit
