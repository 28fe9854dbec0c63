#pragma once
// A small blocking HTTP/1.1 client with a deadline, used to see exactly what
// the loopback server sends (Beast's parser, verified TLS).

#include <velquor/testkit/RecordedRequest.h>
#include <velquor/testkit/TestUtils.h>

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velquor::testkit::kit
{

struct ClientOptions
{
    bool tls = false;
    std::string host = "127.0.0.1"; // SNI and the name the certificate must match
    std::string caFile;             // trusted CA; "" means the test CA
    std::chrono::milliseconds timeout{5000};
    std::uint32_t headerLimit = 8192;
    bool head = false; // the request is a HEAD: no body follows
};

struct ClientReply
{
    boost::system::error_code error; // the first failure; timed_out when the deadline passed
    bool headerComplete = false;
    unsigned status = 0;
    std::string reason;
    HeaderFields headers;
    std::string body; // what arrived, also when cut short
    std::string header(std::string_view name) const;
};

// Sends `request` (raw bytes) to 127.0.0.1:port and reads one response.
ClientReply exchange(std::uint16_t port, const std::string& request, const ClientOptions& options = {});

// "GET <target> HTTP/1.1" with Host and "Connection: close".
std::string getRequest(const std::string& target, const std::string& method = "GET");

std::string gunzip(const std::string& data);

// Runs curl with `args`, never reading ~/.curlrc and never using a proxy from
// the environment: without "-x" it goes direct, with "-x" always through it.
CommandResult curl(std::vector<std::string> args);

} // namespace velquor::testkit::kit
