// Loopback photo upload benchmark, driven by upload_vs_curl.sh.
//
//   engine_upload serve
//       Runs the site stand-in with its publishing routes over HTTPS on
//       127.0.0.1, with a logged-in user, and prints
//       "<host> <127.0.0.1:port> <CA file> <sessionid> <certificate> <key>"
//       (the last two for another server under the site's name); runs until
//       stdin closes.
//   engine_upload send <127.0.0.1:port> <CA file> <sessionid> <bytes>
//       Through a Core and an account's own performer: fetches the start page
//       for the cookies, then sends the post worker's upload request with a
//       photo file of that size as its body, and prints
//       "upload <seconds> <peak RSS KiB> <RSS KiB before the body>" (the
//       engine's log goes to standard output too).

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "accounts/details/AccountImpl.h"
#include "scheduling/details/PostWorkerImpl.h"
#include "support/LoopbackServices.h"
#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>

namespace
{

namespace http = velquor::http;
namespace ic = velquor::instagramcommunity;

// The peak never falls during the life of the process, so the difference between two readings is
// the growth of the peak, not the memory in use.
long peakRssKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int serve()
{
    velquor::testkit::InstagramStandIn site;
    // Declared after the site it refers to, and therefore destroyed before it.
    velquor::testkit::InstagramStandInPublishing publishing(site);
    site.addUser(velquor::testkit::StandInUser("anna"));
    const velquor::testkit::StandInSession session = site.issueSession("anna");
    // One line with six fields parted by spaces. std::endl flushes it, so a script reading from a
    // pipe gets it while the server keeps running.
    std::cout << velquor::testkit::InstagramStandIn::host() << " " << site.connectTo() << " "
              << velquor::testkit::TestCertificates::instance().caFile() << " " << session.id << " "
              << velquor::testkit::TestCertificates::instance().leaf().certificate << " "
              << velquor::testkit::TestCertificates::instance().leaf().key << std::endl;
    std::string line;
    // Input lines are discarded; the loop only waits for the end of stdin, after which the
    // destructors run.
    while (std::getline(std::cin, line))
    {
    }
    return 0;
}

// Turns the asynchronous performer into a blocking call: the callback fills a promise and the
// caller waits on its future. The callback must come exactly once, since a second set_value would
// throw and a missing one would leave the caller waiting forever.
http::HttpSimpleResponse perform(const boost::shared_ptr<ic::Core>& core,
                                 const boost::shared_ptr<ic::Account>& account,
                                 http::HttpSimpleRequest request)
{
    std::promise<http::HttpSimpleResponse> answered;
    // This local keeps the performer alive until the answer has arrived. The promise captured by
    // reference lives equally long, because get() returns only after it is set.
    const http::HttpRequestPerformPtr performer = ic::ICHttpRequestPerform::create(core, account);
    // Given up, as the post worker gives up its upload.
    performer->perform(std::move(request), [&answered](const http::HttpSimpleResponse& response)
                       { answered.set_value(response); });
    return answered.get_future().get();
}

int send(const std::string& connectTo, const std::string& caFile, const std::string& sessionId,
         std::size_t bytes)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velquor-upload-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Stays 1 unless the upload is confirmed. The block below ends the lives of core, account and
    // settings before the folder with the context database is removed.
    int status = 1;
    {
        ic::CoreOptions options;
        options.site = velquor::instagram::SiteAddress::forHost(velquor::testkit::InstagramStandIn::domain(),
                                                                velquor::testkit::InstagramStandIn::host());
        const std::string origin = options.site.origin;
        const boost::shared_ptr<ic::Core> core =
            ic::Core::create(velquor::Log::createEmpty(), (folder / "context.db").string(), std::string(),
                             bench::loopbackServices(options));
        const auto settings = core->getHttpContext().connectionSettings();
        settings->connectTo[velquor::testkit::InstagramStandIn::host()] = connectTo;
        settings->caFile = caFile;
        const boost::shared_ptr<ic::AccountImpl> account = ic::AccountImpl::create(core, "anna");

        // The start page, for csrftoken and the second cookie.
        http::HttpSimpleRequest page;
        page.method = boost::beast::http::verb::get;
        page.url = origin + "/";
        page.cookies.SetCookie("sessionid", sessionId);
        const http::HttpSimpleResponse first = perform(core, account, page);
        // The upload needs the cookies from the reply and the session id together, so the id is
        // set again whether or not the reply repeated it.
        http::HttpCookies jar = first.cookies;
        jar.SetCookie("sessionid", sessionId);
        const std::string csrfToken = jar.GetValue("csrftoken");

        // The prepared photo lies in a file, as the post worker finds it.
        const long before = peakRssKib();
        const std::string photo = (folder / "photo.jpg").string();
        {
            // The enclosing block closes the stream, which flushes the last bytes to disk before
            // the upload opens the file.
            std::ofstream out(photo, std::ios::binary);
            std::mt19937 random(7);
            // The photo is written through one 64 KiB buffer, so its size doesn't show in the
            // memory peak. 150000 bytes, for example, go out as 65536, 65536 and 18928.
            std::vector<char> piece(1 << 16);
            for (std::size_t left = bytes; left > 0;)
            {
                const std::size_t count = std::min(left, piece.size());
                for (std::size_t i = 0; i < count; ++i)
                    piece[i] = static_cast<char>(random());
                out.write(piece.data(), static_cast<std::streamsize>(count));
                left -= count;
            }
        }

        // The post worker's upload request, header for header.
        const ic::PublishingSettings publishing = ic::PublishingSettings::defaults();
        // The same id has to appear in the URL, in x-entity-name and in the upload parameters; the
        // first two carry it as "fb_uploader_1700000000000".
        const std::string uploadId = "1700000000000";
        const std::string entityName = "fb_uploader_" + uploadId;
        http::HttpSimpleRequest upload;
        upload.method = boost::beast::http::verb::post;
        upload.url = origin + "/rupload_igphoto/" + entityName;
        upload.cookies = jar;
        // Only the path is handed over, so the photo isn't loaded into memory here.
        upload.bodyFile = photo;
        http::HttpHeaders& headers = upload.headers;
        headers.SetHeader("accept-encoding", "gzip, deflate, br");
        headers.SetHeader("accept-language", "en-US,en;q=0.9");
        headers.SetHeader("cache-control", "no-cache");
        headers.SetHeader("content-type", "image/jpeg");
        headers.SetHeader("offset", "0");
        headers.SetHeader("origin", origin);
        headers.SetHeader("pragma", "no-cache");
        headers.SetHeader("referer", origin + "/create/details/");
        headers.SetHeader("user-agent", publishing.userAgent);
        // The token travels twice, in this header and in the cookie jar, and both come from the
        // start page's reply.
        headers.SetHeader("x-csrftoken", csrfToken);
        // Equal to the size of the file written above; with offset 0 the request announces the
        // whole photo in one piece.
        headers.SetHeader("x-entity-length", std::to_string(bytes));
        headers.SetHeader("x-entity-name", entityName);
        headers.SetHeader("x-ig-app-id", publishing.appId);
        headers.SetHeader("x-instagram-ajax", "1");
        headers.SetHeader("x-instagram-rupload-params",
                          "{\"media_type\":1,\"upload_id\":" + uploadId +
                              ",\"upload_media_height\":1350,\"upload_media_width\":1080}");
        headers.SetHeader("x-requested-with", "XMLHttpRequest");

        // Started once the file and headers are ready, so the time covers creating the performer,
        // sending the body and receiving the reply.
        const auto begin = std::chrono::steady_clock::now();
        const http::HttpSimpleResponse reply = perform(core, account, std::move(upload));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Success takes both a transfer without error and this exact text, without spaces, in the
        // reply. On failure no "upload" line is printed, so the caller has no figure to mistake
        // for a measurement.
        if (reply.error || reply.content.find("\"status\":\"ok\"") == std::string::npos)
        {
            std::cerr << "upload failed: " << reply.error.message() << " " << reply.content.substr(0, 200)
                      << std::endl;
        }
        else
        {
            std::cout << "upload " << seconds << " " << peakRssKib() << " " << before << std::endl;
            status = 0;
        }
        // The account was created on the core, so it is disposed first.
        account->dispose();
        core->dispose();
    }
    // With an error code, remove_all reports a failed cleanup without throwing, and the status of
    // the upload stands.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 2)
        return serve();
    // Six counts the program name, the mode and the four arguments. Any other combination ends at
    // the usage text with 2, distinct from the 1 of a failed upload.
    if (mode == "send" && argc == 6)
        return send(argv[2], argv[3], argv[4], std::stoull(argv[5]));
    std::cerr << "usage: engine_upload serve | send <127.0.0.1:port> <CA file> <sessionid> <bytes>"
              << std::endl;
    return 2;
}
