#pragma once
// Post images of the site stand-in on the picture host of
// InstagramStandInProfiles (https://cdn.instagram.test), where the
// generated post lists point their "display_url" and "thumbnail_src":
// "/m/<name>.png" a PNG, "/m/empty<…>" a reply without a body,
// "/m/missing<…>" a 404, anything else below "/m/" a JPEG. Each answer can
// be held back for a while, so downloads overlap.

#include <velquor/testkit/InstagramStandInProfiles.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace velquor::testkit
{

class InstagramStandInMedia
{
public:
    explicit InstagramStandInMedia(InstagramStandInProfiles& profiles);
    ~InstagramStandInMedia();
    InstagramStandInMedia(const InstagramStandInMedia&) = delete;
    InstagramStandInMedia& operator=(const InstagramStandInMedia&) = delete;

    // "https://cdn.instagram.test/m/<name>".
    static std::string url(const std::string& name);
    // Every later answer waits this long before it is sent.
    void setDelay(std::chrono::milliseconds delay);
    // Image requests answered so far.
    std::size_t requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
