#pragma once
// Profile pages for refreshes, as a visitor without a session gets them:
// "/<name>/" as an HTML page whose script data holds "graphql": {"user": …},
// "/<name>/?__a=1" as that JSON alone, and the pictures they point at on a
// second TLS server reached as https://cdn.instagram.test ("/p/<id>.jpg" a
// JPEG made with libjpeg, "/p/<id>.png" a PNG). Faults of the pages come
// from the stand-in's `setFault`; a profile's `shape` spoils its body.

#include <velquor/testkit/InstagramStandIn.h>

#include <memory>
#include <string>
#include <vector>

namespace velquor::testkit
{

enum class ProfileShape
{
    Normal,
    EmptyBody, // 200 with nothing
    CutJson,   // the user object cut in half
    NoJson,    // an HTML page without the data
};

struct StandInProfile
{
    StandInUser user;
    std::string biography;
    bool followedByViewer = false;
    // "" gives "https://cdn.instagram.test/p/<id>.jpg"; "-" none at all.
    std::string pictureUrl;
    ProfileShape shape = ProfileShape::Normal;
};

class InstagramStandInProfiles
{
public:
    explicit InstagramStandInProfiles(InstagramStandIn& site);
    ~InstagramStandInProfiles();
    InstagramStandInProfiles(const InstagramStandInProfiles&) = delete;
    InstagramStandInProfiles& operator=(const InstagramStandInProfiles&) = delete;

    // Adds the user to the site and serves its pages without a session.
    void addProfile(StandInProfile profile);

    static std::string pictureHost() { return "cdn.instagram.test"; }
    // "127.0.0.1:<port>" of the picture server, for the connect-to map.
    std::string pictureConnectTo() const;
    LoopbackServer& pictures();
    // The JPEG and PNG the picture server answers with.
    static const std::string& jpeg();
    static const std::string& png();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
