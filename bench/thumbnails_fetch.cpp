// Thumbnail benchmark, driven by thumbnails_vs_curl.sh.
//
//   thumbnails_fetch serve <count> <url list>
//       Serves <count> JPEGs of 20-60 KB over HTTPS on 127.0.0.1, each
//       answer held back 20 ms by a timer (so answers overlap, as a remote
//       picture host's would), writes their addresses into the list, prints
//       "<port> <CA file>" and runs until stdin closes. Meanwhile it counts
//       the established connections to its port: each line "peak <file>" on
//       stdin writes the most seen at once since the last such line.
//   thumbnails_fetch fetch <url list> <CA file> <folder>
//       Passes one post per address through the result filter and the
//       thumbnail stage of an engine whose data lives in the folder, the way
//       a search task drives them, and prints "thumbnails <seconds> <pictures
//       saved> <peak RSS in KiB>" (the engine's log shares standard output).
//       Saved means a post ended with its file.
//   thumbnails_fetch limit
//       Prints how many pictures the thumbnail stage fetches at once, the
//       concurrency curl is given.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include "support/LoopbackServices.h"
#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/RecordedRequest.h>
#include <velquor/testkit/TestCertificates.h>

namespace
{

namespace ic = velquor::instagramcommunity;
namespace fs = std::filesystem;
using velquor::testkit::Reply;

// --- the picture host --------------------------------------------------------------------------

// A JPEG's opening bytes padded to the size; the stage checks the signature only.
std::string picture(std::size_t size)
{
    std::string body("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    body.resize(size, '\x5A');
    body[size - 2] = '\xFF';
    body[size - 1] = '\xD9';
    return body;
}

int serve(int count, const std::string& list)
{
    velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
    server.on("GET", "/t/*",
              [](const velquor::testkit::RecordedRequest& request)
              {
                  // 20 to 60 KB by number, the same in every run.
                  const std::size_t n = std::stoul(request.path().substr(3));
                  Reply reply =
                      Reply::withBody(picture(20000 + n * 7919 % 40001)).header("Content-Type", "image/jpeg");
                  reply.delay = std::chrono::milliseconds(20);
                  return reply;
              });
    std::ofstream urls(list);
    for (int n = 0; n < count; ++n)
        urls << server.url("/t/" + std::to_string(n) + ".jpg") << "\n";
    urls.close();

    std::atomic<int> peak{0};
    std::atomic<bool> stop{false};
    std::thread counter(
        [&]
        {
            while (!stop)
            {
                const int now = static_cast<int>(velquor::testkit::establishedTo(server.port()));
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now))
                {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    std::cout << server.port() << " " << velquor::testkit::TestCertificates::instance().caFile() << std::endl;
    for (std::string line; std::getline(std::cin, line);)
        if (line.rfind("peak ", 0) == 0)
            std::ofstream(line.substr(5)) << peak.exchange(0) << "\n";
    stop = true;
    counter.join();
    return 0;
}

// --- the engine side ----------------------------------------------------------------------------

// The stage below the filter: the posts one by one, then its end.
class PostList : public ic::SearchAsyncBase
{
public:
    PostList(const boost::shared_ptr<ic::Core>& core,
             std::vector<boost::shared_ptr<ic::SearchResult>> results)
        : core_(core), results_(std::move(results))
    {
    }

protected:
    void restartImpl() override { next_ = 0; }
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<ic::Core> core = core_.lock();
        if (!core || next_ > results_.size())
            return false;
        const std::size_t index = next_++;
        if (index == results_.size())
            core->runAsync([callback] { callback(ic::SearchResult::create(), {}, true); });
        else
            core->runAsync([callback, result = results_[index]] { callback(result, {}, false); });
        return true;
    }
    void writeStateImpl(velquor::KeyValueMap&) const override {}
    void applySettingsImpl(const velquor::KeyValueMap&) override {}

private:
    boost::weak_ptr<ic::Core> core_;
    std::vector<boost::shared_ptr<ic::SearchResult>> results_;
    std::size_t next_ = 0;
};

template <class F> void onMainThread(ic::Core& core, F f)
{
    std::promise<void> done;
    core.runAsync(
        [&]
        {
            f();
            done.set_value();
        });
    done.get_future().get();
}

int fetch(const std::string& list, const std::string& caFile, const fs::path& folder)
{
    std::vector<std::string> urls;
    {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                urls.push_back(line);
    }
    fs::create_directories(folder / "data");
    // Nothing is asked of a real site or service.
    const boost::shared_ptr<ic::Core> core =
        ic::Core::create(velquor::Log::createEmpty(), (folder / "context.db").string(),
                         (folder / "data").string(), bench::loopbackServices());
    core->setDisableActivityFeed(true);
    const auto settings = core->getHttpContext().connectionSettings();
    settings->caFile = caFile;
    settings->connectTo["www.instagram.test"] = "127.0.0.1:1";

    ic::DatabaseAccountEntry entry;
    entry.user = "anna";
    entry.enabled = 1;
    const boost::uuids::uuid id = core->database().updateAccount(entry);
    onMainThread(*core, [&] { core->loadAccounts(ic::OnLoadingProgress()); });
    const boost::shared_ptr<ic::Account> account = core->findAccount(id);
    if (!account)
        throw std::runtime_error("the account did not load");

    std::vector<boost::shared_ptr<ic::Photo>> photos;
    std::vector<boost::shared_ptr<ic::SearchResult>> results;
    for (std::size_t n = 0; n < urls.size(); ++n)
    {
        // Owner known, so the filter has nothing to refresh.
        velquor::instagram::InstagramElementDescription post;
        post.shortcode = "T" + std::to_string(n);
        post.id = std::to_string(900000 + n);
        post.thumbnailUrl = urls[n];
        post.ownerUserName = "olga";
        post.ownerId = "5001";
        photos.push_back(ic::Photo::create(ic::PhotoImpl::create(core, account, post, false)));
        results.push_back(ic::SearchResult::create(photos.back()));
    }
    const auto source = boost::make_shared<PostList>(core, std::move(results));
    const auto filter = ic::SearchAsyncFilter::create(core, account, {}, {}, source);
    const auto chain = ic::SearchAsyncDownloadThumbnail::create(core, account, filter);

    const auto begin = std::chrono::steady_clock::now();
    for (;;)
    {
        std::promise<bool> report;
        const bool asked = chain->continueProcess([&report](const boost::shared_ptr<ic::SearchResult>&,
                                                            const boost::system::error_code&, bool final)
                                                  { report.set_value(final); });
        if (!asked)
            throw std::runtime_error("the stage refused a request");
        auto answer = report.get_future();
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            throw std::runtime_error("the stage stayed silent");
        if (answer.get())
            break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::size_t saved = 0;
    for (const boost::shared_ptr<ic::Photo>& photo : photos)
    {
        const std::string path = photo->getImpl()->thumbnailPath();
        saved += !path.empty() && fs::exists(path) ? 1 : 0;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::cout << "thumbnails " << seconds << " " << saved << " " << usage.ru_maxrss << std::endl;
    core->dispose();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "serve" && argc == 4)
            return serve(std::stoi(argv[2]), argv[3]);
        if (mode == "fetch" && argc == 5)
            return fetch(argv[2], argv[3], argv[4]);
        if (mode == "limit" && argc == 2)
        {
            std::cout << ic::SearchAsyncDownloadThumbnail::kDownloadLimit << "\n";
            return 0;
        }
        std::cerr
            << "usage: thumbnails_fetch serve <count> <url list> | fetch <url list> <CA file> <folder> | "
               "limit\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "thumbnails_fetch: " << e.what() << "\n";
        return 1;
    }
}
