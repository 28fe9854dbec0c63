// The publishing pipeline at scale, three figures in one run:
//   scheduler_scale [accounts posts-per-account [--drop-copies]]  (default 20 500)
// (a) resident memory of an engine after the intake of accounts × posts of
//     an 8 MB JPEG (made here, one file hard-linked per post), above the
//     same engine empty. With --drop-copies each prepared copy is deleted
//     once its post is added: nothing of the engine reads them before the
//     figure is taken, and the full count then fits on a small disk;
// (b) one planning pass over 1,000 accounts × 100 posts, median of 21;
// (c) one 8 MB photo published to the site stand-in (run in a process of
//     its own): bytes read by the publishing process, and its peak resident
//     memory above what it held before, each against the photo's size.
// Each figure runs in a child process, so one cannot inflate the next.
// Intake stores a prepared copy per post: without --drop-copies (a) needs
// that much free disk. VELQUOR_BENCH_SCALE=n divides the photo's pixels and
// size and the planned accounts by n (support/Scale.h).

#include <malloc.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "scheduling/details/PostImpl.h"
#include "scheduling/details/PostPlanning.h"
#include "support/LoopbackServices.h"
#include "support/Scale.h"
#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/image/Image.h>
#include <velquor/image/JpegWorker.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/scheduling/PostWorker.h>
#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>

namespace
{

namespace fs = std::filesystem;
namespace ic = velquor::instagramcommunity;
using std::chrono::steady_clock;
using std::chrono::system_clock;

const double kMiB = 1024.0 * 1024.0;
// The photo's sides shrink by the square root of the scale, its size by the scale.
const double kShrink = std::sqrt(bench::scaled(1 << 20) / static_cast<double>(1 << 20));
// With VELQUOR_BENCH_SCALE=4 the ratio under the root is 0.25 and kShrink 0.5, so the photo is
// 1280 x 1600: a quarter of the pixels of 2560 x 3200, to go with a quarter of the bytes.
const int kPhotoWidth = static_cast<int>(2560 * kShrink);
const int kPhotoHeight = static_cast<int>(3200 * kShrink);
const std::size_t kPhotoBytes = bench::scaled(8 * 1024 * 1024);

// A line of /proc/self/<file> that starts with key, as a number (kB for status).
long long procValue(const char* file, const std::string& key)
{
    // stoll skips the blanks after the key and stops at the unit, so "VmRSS:   5120 kB" gives
    // 5120. A file without the key gives -1, which callers do not check.
    std::ifstream in(std::string("/proc/self/") + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    return -1;
}

// /proc counts in units of 1024 bytes, hence the factor. The result covers the whole process, so
// each caller has to subtract a reading taken earlier.
long long residentBytes()
{
    return procValue("status", "VmRSS:") * 1024;
}

// A JPEG of noise close to 8 MB, 4:5 like a portrait feed photo.
std::vector<unsigned char> photo8MB()
{
    const int width = kPhotoWidth;
    const int height = kPhotoHeight;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    // The fixed seed gives every process that calls this the same photo. Noise compresses badly,
    // which is what lets a photo of this size reach the wanted number of bytes; the shift by 24
    // keeps the top 8 of the generator's 32 bits.
    std::mt19937 random(11);
    for (unsigned char& pixel : pixels)
        pixel = static_cast<unsigned char>(random() >> 24);
    const velquor::image::Image image(pixels, width, height, width * 3, 3);
    velquor::image::JpegWorker jpeg;
    // The quality that brings noise of this size closest to 8 MB from below.
    std::vector<unsigned char> best;
    for (int quality = 30; quality <= 95; quality += 5)
    {
        std::vector<unsigned char> encoded = jpeg.EncodeJpeg(image, quality);
        // The first encoding over the limit ends the search and best keeps the one before it. If
        // quality 30 is already over the limit, best is still empty, so that encoding is taken and
        // the result may exceed kPhotoBytes.
        if (encoded.size() > kPhotoBytes && !best.empty())
            break;
        best.swap(encoded);
    }
    return best;
}

// The stream is a temporary, so the file is closed when the statement ends and the caller can link
// or read it at once. The folder must exist already.
void writeFile(const fs::path& file, const std::vector<unsigned char>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Blocks the caller until f has run on the core's side. That wait is also what allows f and done
// to be captured by reference: this frame cannot go away before set_value.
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

// Runs f in a child process and returns its exit status.
int inChild(const std::function<int()>& f)
{
    // Text still in the buffer at the fork would be copied into the child and printed twice.
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Stays 1 when f throws, so an exception counts as a failed figure.
        int status = 1;
        try
        {
            status = f();
        }
        catch (const std::exception& e)
        {
            std::cerr << "scheduler_scale: " << e.what() << std::endl;
        }
        // _exit flushes no buffers, so the figures would be lost without this. It covers printf's
        // output too, as cout is synchronized with stdio by default.
        std::cout.flush();
        ::_exit(status);
    }
    // As a raw wait status, 1 means ended by a signal and not exited. If waitpid fails and leaves
    // it untouched, the function therefore still returns 1, as it does for a child that crashed.
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

boost::shared_ptr<ic::Core> quietCore(const fs::path& folder,
                                      const ic::CoreOptions& options = ic::CoreOptions())
{
    // Also creates folder itself, which context.db needs. Callers pass a folder of their own, so
    // no two figures share a database.
    fs::create_directories(folder / "data");
    const boost::shared_ptr<ic::Core> core =
        ic::Core::create(velquor::Log::createEmpty(), (folder / "context.db").string(),
                         (folder / "data").string(), bench::loopbackServices(options));
    core->setDisableActivityFeed(true);
    // Nothing is asked of a real site.
    core->getHttpContext().connectionSettings()->connectTo["www.instagram.test"] = "127.0.0.1:1";
    return core;
}

// --- (a) -------------------------------------------------------------------------------------

int intake(const fs::path& folder, int accounts, int posts, bool dropCopies)
{
    // The photo stays allocated until the function returns, so it is in the empty reading and in
    // the later ones and cancels out of the difference.
    const std::vector<unsigned char> jpeg = photo8MB();
    // The cast makes the product 64 bits wide: 20 accounts x 500 posts x 8 MiB is 80,000 MiB, far
    // beyond an int. With dropCopies only one copy exists at a time.
    const std::uintmax_t needed =
        jpeg.size() * (dropCopies ? 1 : static_cast<std::uintmax_t>(accounts) * posts);
    const fs::space_info space = fs::space(fs::temp_directory_path());
    // Asks for twice the computed need, so the 80,000 MiB of the default run want 160,000 MiB
    // available.
    if (needed * 2 > space.available)
    {
        std::cerr << "(a) needs " << needed / kMiB << " MiB of prepared copies, " << space.available / kMiB
                  << " MiB free: give fewer posts\n";
        return 1;
    }
    // The links made below lie in this same folder, since a hard link cannot cross file systems.
    fs::create_directories(folder / "source");
    const fs::path source = folder / "source" / "photo.jpg";
    writeFile(source, jpeg);

    const boost::shared_ptr<ic::Core> core = quietCore(folder);
    std::vector<boost::uuids::uuid> ids;
    // The accounts go straight into the database, and loadAccounts then makes objects of them. The
    // ids returned here are the only way back to those objects, so the rows must be written before
    // loading.
    for (int a = 0; a < accounts; ++a)
    {
        ic::DatabaseAccountEntry entry;
        entry.user = "account" + std::to_string(a);
        entry.enabled = 1;
        ids.push_back(core->database().updateAccount(entry));
    }
    onMainThread(*core, [&] { core->loadAccounts(ic::OnLoadingProgress()); });
    std::vector<boost::shared_ptr<ic::Account>> loaded;
    for (const boost::uuids::uuid& id : ids)
        loaded.push_back(core->findAccount(id));
    if (std::find(loaded.begin(), loaded.end(), nullptr) != loaded.end())
        throw std::runtime_error("an account did not load");
    ::malloc_trim(0);
    // Read after the trim: heap pages left free by making the photo would otherwise be counted
    // here, then reused by the intake, and hide part of its growth.
    const long long empty = residentBytes();

    const auto begin = steady_clock::now();
    // Nothing falls due during the first hour, which keeps publishing out of the figure. Each
    // round of p lies an hour later, so with 500 posts the last are due 500 hours from now.
    const system_clock::time_point start = system_clock::now() + std::chrono::hours(1);
    int added = 0;
    int link = 0;
    for (int p = 0; p < posts; ++p)
    {
        for (const boost::shared_ptr<ic::Account>& account : loaded)
        {
            // Every post gets a path of its own while the photo's data lies on disk once; link is
            // raised before use, so names run from photo-1.jpg upwards.
            const fs::path linked = folder / "source" / ("photo-" + std::to_string(++link) + ".jpg");
            fs::create_hard_link(source, linked);
            ic::PostParameters parameters;
            parameters.type = ic::PostType::FeedPhoto;
            parameters.postingTime = start + std::chrono::hours(p);
            parameters.publications.resize(1);
            parameters.publications[0].path = linked.string();
            const boost::shared_ptr<ic::Post> post = core->addScheduledPost(account, parameters);
            // A refused post is not fatal here, but it leaves added short of accounts * posts, and
            // the check after the loop then throws.
            if (!post)
                continue;
            ++added;
            if (dropCopies)
            {
                // The copy's path is reachable only through the implementation class. Removing the
                // copy is what gives disk space back; removing the link frees only a name, as
                // photo.jpg still holds the data.
                const auto impl = boost::dynamic_pointer_cast<ic::PostImpl>(post);
                fs::remove(impl->GetPublicationsImpls().at(0)->GetPath());
                fs::remove(linked);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(steady_clock::now() - begin).count();
    // Taken before the trim, so it includes memory malloc holds free; the second reading leaves
    // out what the trim could return.
    const long long after = residentBytes();
    ::malloc_trim(0);
    const long long trimmed = residentBytes();
    if (added != accounts * posts)
        throw std::runtime_error("only " + std::to_string(added) + " posts were added");
    const double photos = static_cast<double>(jpeg.size()) * added;
    std::printf("(a) %d accounts x %d posts of a %.2f MiB photo (%.0f MiB of photos%s), intake %.1f s\n",
                accounts, posts, jpeg.size() / kMiB, photos / kMiB,
                dropCopies ? ", each copy deleted once its post was added" : "", seconds);
    // At the default 10,000 posts, the target of 100 MiB comes to 10.24 KiB per post.
    std::printf("(a) resident above the empty engine: %.1f MiB (%.1f MiB once malloc let go of free memory), "
                "%.1f KiB per post; target <= 100 MiB\n",
                (after - empty) / kMiB, (trimmed - empty) / kMiB, (trimmed - empty) / 1024.0 / added);
    core->dispose();
    return 0;
}

// --- (b) -------------------------------------------------------------------------------------

int planning(int accounts, int posts)
{
    namespace pl = ic::planning;
    // Taken once, so every run plans the same states at the same moment.
    const ic::PostTime now = system_clock::now();
    std::mt19937 random(5);
    std::vector<std::vector<pl::PostState>> all(static_cast<std::size_t>(accounts));
    for (std::vector<pl::PostState>& states : all)
    {
        for (int p = 0; p < posts; ++p)
        {
            pl::PostState state;
            const int kind = static_cast<int>(random() % 10);
            state.status = kind == 0 ? ic::PostStatus::Posted : ic::PostStatus::Scheduled;
            // Ranges from 50 minutes ago to 99,949 minutes ahead, about 69 days. One value in
            // 2,000 lies in the past: a draw of 10 means due 40 minutes ago, with the two-minute
            // window closed 38 minutes ago.
            state.postingTime = now + std::chrono::minutes(static_cast<int>(random() % 100000) - 50);
            state.tryPostingTill = state.postingTime + std::chrono::minutes(2);
            state.publications.resize(1 + random() % 3);
            states.push_back(state);
        }
        // One account in ten has a post under way.
        if (random() % 10 == 0)
        {
            // Needs at least one post per account. The 30 seconds gone and 90 left make up the
            // same two-minute window the other posts have.
            states[0].status = ic::PostStatus::InProgress;
            states[0].postingTime = now - std::chrono::seconds(30);
            states[0].tryPostingTill = now + std::chrono::seconds(90);
            states[0].publications.assign(2, pl::PublicationState{ic::PublicationStatus::Scheduled, 1});
        }
    }
    pl::Settings settings;
    settings.state = ic::PostSchedulerState::InProgress;
    settings.priority = ic::SchedulerPostingPriority::PostingTime;

    std::vector<double> runs;
    std::size_t waits = 0;
    // An odd number of runs, so that runs[10] is the exact middle once they are sorted.
    for (int run = 0; run < 21; ++run)
    {
        waits = 0;
        const auto begin = steady_clock::now();
        // The states are sorted in place and stay so: only the first run meets them in random
        // order.
        for (std::vector<pl::PostState>& states : all)
        {
            // The driver's sort by posting time comes with each pass.
            std::sort(states.begin(), states.end(),
                      [](const pl::PostState& a, const pl::PostState& b)
                      { return a.postingTime < b.postingTime; });
            const pl::Step step = pl::plan(states, now, settings);
            waits += step.action == pl::Action::Wait || step.action == pl::Action::EndPost;
        }
        runs.push_back(std::chrono::duration<double, std::milli>(steady_clock::now() - begin).count());
    }
    // waits starts again with each run, so this checks the last one: every account must have
    // answered Wait or EndPost.
    if (waits != all.size())
        throw std::runtime_error("a pass planned nothing for some accounts");
    std::sort(runs.begin(), runs.end());
    std::printf("(b) one pass over %d accounts x %d posts: median %.2f ms (%.2f..%.2f); target < 10 ms\n",
                accounts, posts, runs[runs.size() / 2], runs.front(), runs.back());
    return 0;
}

// --- (c) -------------------------------------------------------------------------------------

class SessionAccount : public ic::Account
{
public:
    SessionAccount(const boost::uuids::uuid& id, const std::string& session) : Account(id, "anna")
    {
        jar_.SetCookie("sessionid", session);
    }
    velquor::http::HttpCookies cookies() const override { return jar_; }

private:
    velquor::http::HttpCookies jar_;
};

// The stand-in in a process of its own: its reads of the upload are not the
// publisher's. Answers "<127.0.0.1:port> <CA file> <sessionid>" on out.
int serve(int out, int in)
{
    velquor::testkit::InstagramStandIn site;
    velquor::testkit::InstagramStandInPublishing publishing(site);
    site.addUser(velquor::testkit::StandInUser("anna"));
    const velquor::testkit::StandInSession session = site.issueSession("anna");
    // The parent splits the line at blanks and stops at the newline, so no part may contain white
    // space.
    const std::string line = site.connectTo() + " " +
                             velquor::testkit::TestCertificates::instance().caFile() + " " + session.id +
                             "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 1;
    ::close(out);
    char byte = 0;
    // Nothing is ever sent; read returns 0 once the parent's end of the pipe closes. The server
    // thus also ends when the parent dies early.
    while (::read(in, &byte, 1) > 0)
    {
    }
    return 0;
}

int publish(const fs::path& folder)
{
    int toParent[2];
    int toServer[2];
    if (::pipe(toParent) != 0 || ::pipe(toServer) != 0)
        throw std::runtime_error("pipe");
    // Forked before the photo and the core exist, so the server inherits neither their memory nor
    // any thread's half-finished state.
    const pid_t server = ::fork();
    if (server == 0)
    {
        ::close(toParent[0]);
        ::close(toServer[1]);
        ::_exit(serve(toParent[1], toServer[0]));
    }
    ::close(toParent[1]);
    ::close(toServer[0]);
    // The parent has closed its own copy of the write end, so a server that dies without answering
    // gives end of file here instead of an endless wait.
    std::string answer;
    char c = 0;
    while (::read(toParent[0], &c, 1) == 1 && c != '\n')
        answer += c;
    std::istringstream words(answer);
    std::string connectTo, caFile, session;
    words >> connectTo >> caFile >> session;
    // The session is the last word, so its presence means the other two arrived as well.
    if (session.empty())
        throw std::runtime_error("the stand-in did not start");

    // The block makes the core, account and post go away before the pipe is closed, so the site
    // stays up for as long as they might use it.
    int status = 1;
    {
        fs::create_directories(folder / "source");
        const fs::path file = folder / "source" / "prepared.jpg";
        std::vector<unsigned char> jpeg = photo8MB();
        writeFile(file, jpeg);
        const std::uint64_t size = jpeg.size();

        ic::CoreOptions options;
        options.site = velquor::instagram::SiteAddress::forHost(velquor::testkit::InstagramStandIn::domain(),
                                                                velquor::testkit::InstagramStandIn::host());
        const boost::shared_ptr<ic::Core> core = quietCore(folder, options);
        const auto settings = core->getHttpContext().connectionSettings();
        // Set after quietCore, so this address wins should the host be the one sent to port 1
        // there.
        settings->connectTo[velquor::testkit::InstagramStandIn::host()] = connectTo;
        settings->caFile = caFile;
        const boost::shared_ptr<ic::Account> account =
            boost::make_shared<SessionAccount>(boost::uuids::uuid{{1}}, session);

        ic::PostParameters parameters;
        parameters.type = ic::PostType::FeedPhoto;
        parameters.postingTime = system_clock::now();
        parameters.publications.resize(1);
        // Built directly instead of through addScheduledPost, so the intake's own reading and
        // copying stay out of the figure.
        const boost::shared_ptr<ic::PostImpl> post = ic::PostImpl::Create(core, account, parameters);
        const boost::shared_ptr<ic::PublicationImpl> publication = post->GetPublicationsImpls().at(0);
        // As intake leaves it: the copy's path, size, digest and dimensions.
        publication->SetPreparedCopy(
            file.string(), ic::PreparedCopy::of(jpeg.data(), jpeg.size(), kPhotoWidth, kPhotoHeight));
        // The swap gives the buffer up, where clear() would keep its capacity. Left in place, or
        // free but untrimmed, it would raise the starting level and could hide part of the
        // publisher's use.
        std::vector<unsigned char>().swap(jpeg);
        ::malloc_trim(0);

        // rchar counts bytes returned by read calls even if they come from the page cache, so a
        // second pass over the file shows up. The small /proc reads between the two samples are
        // included.
        const long long readBefore = procValue("io", "rchar:");
        // Writing 5 resets the peak, VmHWM, to the current resident size; without it the peak
        // would still be that of making the photo. The temporary stream closes at once, so the
        // reset precedes the next reading.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = residentBytes();
        std::promise<ic::PublicationOutcome> done;
        ic::PostWorker::Create(ic::PostWorkerServices::of(core), account)
            ->MakePublication(publication, post,
                              [&done](const boost::shared_ptr<ic::PublicationImpl>&,
                                      const ic::PublicationOutcome& outcome) { done.set_value(outcome); });
        // Holds this frame, and with it the promise the callback refers to, until the outcome is
        // in. set_value throws on a second call, so the worker must report exactly once.
        const ic::PublicationOutcome outcome = done.get_future().get();
        const long long peak = procValue("status", "VmHWM:") * 1024;
        const long long read = procValue("io", "rchar:") - readBefore;
        if (outcome.internal || outcome.link.empty())
            throw std::runtime_error("the publication failed: " + outcome.internal.message());
        std::printf("(c) one %.2f MiB photo published: %.2f MiB read by the publisher (%.2fx the photo, "
                    "replies included); peak resident %.1f MiB above before (%.2fx the photo); targets: read "
                    "once, <= 2x\n",
                    size / kMiB, read / kMiB, static_cast<double>(read) / size, (peak - before) / kMiB,
                    static_cast<double>(peak - before) / size);
        core->dispose();
        status = 0;
    }
    ::close(toServer[1]);
    // Collects the server after its pipe has closed; how it ended does not affect the result.
    int serverStatus = 0;
    ::waitpid(server, &serverStatus, 0);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Both numbers must be given together: with just one argument the defaults apply to both.
    const int accounts = argc > 2 ? std::stoi(argv[1]) : 20;
    const int posts = argc > 2 ? std::stoi(argv[2]) : 500;
    const bool dropCopies = argc > 3 && std::string(argv[3]) == "--drop-copies";
    // The process id keeps two runs at the same time apart.
    const fs::path folder =
        fs::temp_directory_path() / ("velquor-scheduler-scale-" + std::to_string(::getpid()));
    // The children end with _exit: what they make in the temporary folder
    // (the server's certificates) goes with this folder.
    std::error_code made;
    fs::create_directories(folder / "tmp", made);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    int failed = 0;
    // Each comparison adds 0 or 1, so a failed figure does not keep the next from running. The
    // children inherit the TMPDIR set above.
    failed += inChild([&] { return intake(folder / "a", accounts, posts, dropCopies); }) != 0;
    failed += inChild([] { return planning(bench::scaled(1000), 100); }) != 0;
    failed += inChild([&] { return publish(folder / "c"); }) != 0;
    std::error_code ignored;
    // inChild has waited for each child, so the figures are done with the folder. A failed removal
    // does not change the exit status.
    fs::remove_all(folder, ignored);
    return failed == 0 ? 0 : 1;
}
