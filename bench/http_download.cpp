// Loopback download benchmark, driven by download_vs_curl.sh.
//
//   http_download serve <bytes>
//       Serves a generated body of that size on 127.0.0.1 over HTTP and HTTPS
//       ("/plain" as is, "/gzip" gzip-encoded; the same under "/small/" with
//       a tenth of the size, for the memory check) and prints
//       "<http port> <https port> <CA file>"; runs until stdin closes.
//   http_download fetch <url> <file> <CA file>
//       Downloads the URL into the file through the transfer driver and
//       prints "<seconds> <bytes written> <peak RSS in KiB>".
//   http_download certificates <folder>
//       Writes the test kit's CA ("ca.pem") and the server certificate with
//       its key ("leaf.pem", "leaf.key") into the folder, for a server of
//       another make.

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderImpl.h>
#include <velquor/http/IoContextWithThread.h>
#include <velquor/http/OutputStream.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

namespace
{

int serve(std::uint64_t size)
{
    using velquor::testkit::LoopbackServer;
    using velquor::testkit::Reply;
    LoopbackServer plain;
    LoopbackServer secure(velquor::testkit::ServerOptions{true});
    Reply body = Reply::generated(size);
    body.pieceSize = 256 * 1024;
    Reply packed = body;
    packed.gzip = true;
    // Chunked, so the server compresses once, while it sends.
    packed.framing = velquor::testkit::Framing::Chunked;
    Reply smallBody = body;
    smallBody.generatedSize = size / 10;
    Reply smallPacked = packed;
    smallPacked.generatedSize = size / 10;
    for (LoopbackServer* server : {&plain, &secure})
    {
        server->on("GET", "/plain", body);
        server->on("GET", "/gzip", packed);
        server->on("GET", "/small/plain", smallBody);
        server->on("GET", "/small/gzip", smallPacked);
    }
    std::cout << plain.port() << " " << secure.port() << " "
              << velquor::testkit::TestCertificates::instance().caFile() << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
    }
    return 0;
}

int fetch(const std::string& url, const std::string& file, const std::string& caFile)
{
    namespace http = velquor::http;
    const auto io = http::IoContextWithThread::create({});
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    boost::system::error_code result;
    const auto output = boost::make_shared<velquor::FileStream>(file, 0);
    const auto settings = boost::make_shared<http::HttpConnectionSettings>();
    settings->caFile = caFile;
    const auto driver = boost::make_shared<http::HttpDownloaderImpl>(
        io->ioContext(), settings, url, output,
        [&](http::HttpDownloaderEvent::Event event, const boost::system::error_code& error)
        {
            if (event == http::HttpDownloaderEvent::Finished)
            {
                std::lock_guard<std::mutex> lock(mutex);
                result = error;
                done = true;
                finished.notify_all();
            }
            return true;
        });

    const auto begin = std::chrono::steady_clock::now();
    driver->Start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
    output->close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (result != boost::asio::error::eof)
    {
        std::cerr << "download failed: " << result.message() << std::endl;
        return 1;
    }
    std::FILE* written = std::fopen(file.c_str(), "rb");
    long bytes = -1;
    if (written)
    {
        std::fseek(written, 0, SEEK_END);
        bytes = std::ftell(written);
        std::fclose(written);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << seconds << " " << bytes << " " << usage.ru_maxrss << std::endl;
    return 0;
}

int certificates(const std::filesystem::path& folder)
{
    const velquor::testkit::TestCertificates& made = velquor::testkit::TestCertificates::instance();
    const auto options = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(made.caFile(), folder / "ca.pem", options);
    std::filesystem::copy_file(made.leaf().certificate, folder / "leaf.pem", options);
    std::filesystem::copy_file(made.leaf().key, folder / "leaf.key", options);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3)
        return serve(std::stoull(argv[2]));
    if (mode == "fetch" && argc == 5)
        return fetch(argv[2], argv[3], argv[4]);
    if (mode == "certificates" && argc == 3)
        return certificates(argv[2]);
    std::cerr << "usage: http_download serve <bytes> | fetch <url> <file> <CA file> | certificates <folder>"
              << std::endl;
    return 2;
}
