#pragma once
// Publishing on the site stand-in. The start page sets a second cookie
// ("mid") beside "csrftoken"; POST "/rupload_igphoto/fb_uploader_*" keeps
// the photo and answers {"upload_id":…,"status":"ok"}; POST
// "/create/configure/" and "/create/configure_to_story/" answer
// {"media":{"code":…,…},"status":"ok"} for an upload id it holds. Like the
// site, an upload whose "x-entity-length" differs from its body gets 400, and
// the stand-in's CSRF check answers 403. Beside the stand-in's own route
// faults (429, 500, reset, stall, HTML, cut body) it has the two replies of
// a refused publication. Attach it to a stand-in once.

#include <velquor/testkit/InstagramStandIn.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace velquor::testkit
{

enum class PublishingFault
{
    // 400 {"message":…,"status":"fail"}
    Refused,
    // 200 {"status":"ok"} without "media"
    NoMedia,
    // The session's token is renewed just before the request arrives, as
    // another page of the session would: 403, CSRF refusal.
    StaleToken,
};

struct StandInUpload
{
    std::string uploadId; // from the path, after "fb_uploader_"
    std::string body;
};

struct StandInConfigure
{
    std::string path;
    std::string body;
    std::string code; // "" when the reply gave none
};

class InstagramStandInPublishing
{
public:
    explicit InstagramStandInPublishing(InstagramStandIn& site);
    ~InstagramStandInPublishing();
    InstagramStandInPublishing(const InstagramStandInPublishing&) = delete;
    InstagramStandInPublishing& operator=(const InstagramStandInPublishing&) = delete;

    // The next `times` POSTs on `path` (a trailing "*" matches any rest) get `fault`.
    void setFault(std::string path, PublishingFault fault, std::size_t times = 1);
    // The code of the next configure reply; later ones are "CoDe" and a number.
    void setNextCode(std::string code);
    // An upload is answered this long after it came, as a photo takes its
    // time to go up: other pages of the session come and go meanwhile.
    void setUploadTime(std::chrono::milliseconds time);
    // The message of a refused publication.
    static std::string refusedMessage() { return "Please check your photo and try again."; }

    // Uploads and configure requests that were answered normally, in order.
    std::vector<StandInUpload> uploads() const;
    std::vector<StandInConfigure> configures() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
