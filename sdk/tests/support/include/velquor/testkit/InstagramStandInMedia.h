#pragma once
// Post images of the site stand-in on the picture host of
// InstagramStandInProfiles (https://cdn.instagram.test), where the
// generated post lists point their "display_url" and "thumbnail_src":
// "/m/<name>.png" a PNG, "/m/webp<…>" a WebP, "/m/gif<…>" a GIF,
// "/m/empty<…>" a reply without a body, "/m/missing<…>" a 404,
// "/m/notfound<…>" a 404 HTML page, "/m/page<…>" an HTML page with 200,
// "/m/toplain<…>" a redirect to plain http, "/m/tosecure<…>" a redirect to
// "/m/moved.jpg", "/m/huge<…>" a 100 MiB body that is no picture, "/m/big<…>" a JPEG
// padded to 17 MiB, "/m/stall<…>" and
// "/m/reset<…>" a JPEG that stalls or is reset after 16 bytes, anything else
// below "/m/" a JPEG. Each answer can be held back for a while, so
// downloads overlap.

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
    // Image requests answered so far, in all and of "/m/<name>".
    std::size_t requests() const;
    std::size_t requests(const std::string& name) const;
    static std::string webpBytes();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
