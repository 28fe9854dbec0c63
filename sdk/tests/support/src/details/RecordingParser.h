#pragma once
// An HTTP request parser that records the request exactly as received.
// Beast's own field container regroups fields of the same name, which would
// hide the order a client sent them in.

#include <velquor/testkit/RecordedRequest.h>

#include <boost/beast/http/basic_parser.hpp>

#include <limits>
#include <string_view>

namespace velquor::testkit::details
{

inline std::string_view view(boost::beast::string_view s)
{
    return {s.data(), s.size()};
}

// Splits "a=1; b=2" into name/value pairs.
inline void parseCookies(std::string_view value, HeaderFields& cookies)
{
    while (!value.empty())
    {
        const auto end = value.find(';');
        std::string_view item = value.substr(0, end);
        value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item.empty())
            continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            cookies.push_back({std::string(item), {}});
        else
            cookies.push_back({std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
    }
}

class RecordingParser : public boost::beast::http::basic_parser<true>
{
public:
    RecordingParser()
    {
        header_limit(1 << 20);
        // Not boost::none: Beast 1.74 then rejects every Content-Length body.
        body_limit(std::numeric_limits<std::uint64_t>::max());
    }

    RecordedRequest request;

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                         error_code&) override
    {
        request.method = std::string(view(method));
        request.target = std::string(view(target));
        request.version = static_cast<unsigned>(version);
    }
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override
    {
        request.headers.push_back({std::string(view(name)), std::string(view(value))});
        if (equalsIgnoreCase(view(name), "Cookie"))
            parseCookies(view(value), request.cookies);
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override
    {
        request.body.append(body.data(), body.size());
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override
    {
        request.body.append(body.data(), body.size());
        return body.size();
    }
    void on_finish_impl(error_code&) override {}
};

} // namespace velquor::testkit::details
