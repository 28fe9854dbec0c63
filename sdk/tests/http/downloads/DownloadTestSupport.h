#pragma once

// What the download tests share: the kit's recorder, a loopback reply that
// serves a generated body in byte ranges, and MD5 digests of files and
// generated bodies.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/http/OutputStream.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace test
{

using testkit::Recorder;

struct RangeServing
{
    std::uint64_t size = 0;
    // Body bytes each reply sends before the server closes the connection.
    std::uint64_t cut = std::numeric_limits<std::uint64_t>::max();
    // Answer every request with 200 and the whole body.
    bool ignoreRange = false;
};

// The reply for the generated body of serving.size bytes: "bytes=a-" and
// "bytes=a-b" give 206 with Content-Range (416 past the end). Only the sent
// part of the body is generated.
inline testkit::Reply rangedGenerated(const testkit::RecordedRequest& request, const RangeServing& serving)
{
    testkit::Reply reply;
    std::uint64_t first = 0;
    std::uint64_t last = serving.size - 1;
    const std::string range = request.header("Range");
    if (!range.empty() && !serving.ignoreRange)
    {
        unsigned long long a = 0;
        unsigned long long b = 0;
        const int fields = std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b);
        first = a;
        if (fields == 2)
            last = std::min<std::uint64_t>(b, serving.size - 1);
        if (fields < 1 || first >= serving.size || first > last)
        {
            reply.status = 416;
            reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(serving.size)});
            return reply;
        }
        reply.status = 206;
        reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                      std::to_string(last) + "/" +
                                                      std::to_string(serving.size)});
    }
    const std::uint64_t length = last - first + 1;
    const std::uint64_t sent = std::min(length, serving.cut);
    reply.headers.push_back({"Content-Length", std::to_string(length)});
    reply.body = testkit::generatedBody(first, static_cast<std::size_t>(sent));
    if (sent < length)
    {
        reply.fault = testkit::Fault::Truncate;
        reply.faultAfter = sent;
    }
    return reply;
}

inline std::vector<unsigned char> md5OfGenerated(std::uint64_t size)
{
    const boost::shared_ptr<HashOutputStream> hash = HashOutputStream::createMd5HashStream(OutputStreamPtr());
    const std::uint64_t piece = 1 << 20;
    for (std::uint64_t at = 0; at < size; at += piece)
    {
        const std::string data =
            testkit::generatedBody(at, static_cast<std::size_t>(std::min(piece, size - at)));
        hash->write(static_cast<unsigned int>(data.size()), data.data());
    }
    return hash->hash();
}

inline std::vector<unsigned char> md5OfFile(const std::string& path)
{
    const boost::shared_ptr<HashOutputStream> hash = HashOutputStream::createMd5HashStream(OutputStreamPtr());
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in)
    {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            hash->write(static_cast<unsigned int>(in.gcount()), buffer.data());
    }
    return hash->hash();
}

} // namespace test
} // namespace velquor
