#pragma once
// What a loopback server or a fake proxy saw of one HTTP request.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testkit
{

struct HeaderField
{
    std::string name;
    std::string value;
    bool operator==(const HeaderField& other) const { return name == other.name && value == other.value; }
};
using HeaderFields = std::vector<HeaderField>;

struct RecordedRequest
{
    std::size_t connection = 0; // 1-based number of the accepted connection it came on
    std::string method;
    std::string target;    // exactly as sent: origin form, absolute URL or host:port
    unsigned version = 11; // 10 or 11
    HeaderFields headers;  // in the order received, duplicates kept
    HeaderFields cookies;  // name/value pairs of every Cookie header, in order
    std::string body;

    // First value of a header (name compared case-insensitively), "" when absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    // The names of the headers that are among names (exact case), in the order sent.
    std::vector<std::string> headerNamesAmong(std::initializer_list<std::string_view> names) const;
    // First value of a cookie (exact name), "" when absent.
    std::string cookie(std::string_view name) const;
    // The path of the target without the query; an absolute URL is reduced to its path.
    std::string path() const;
    // The query without "?", "" when there is none.
    std::string query() const;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace velquor::testkit
