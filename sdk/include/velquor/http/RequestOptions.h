#pragma once

// The description of one transfer as a tree of named options: URL parts,
// method, body, extra headers, proxy, redirect limit and early-finish rules.
// The transfer driver writes it, the download stream splits the URL into it,
// and the connection streams read it when they connect and build the
// request. Keys compare case-insensitively; "." separates path levels.
//
// Values are text: booleans "true"/"false" (read back from "1"/"0" too),
// integers and the enumerations ProxyType and verb as decimal numbers.

#include <cstdint>
#include <memory>
#include <ostream> // boost/beast/http/verb.hpp streams without including it
#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <velquor/http/HttpProxySettings.h>

namespace velquor
{
namespace http
{

// Upper-cases ASCII letters (as the "C" and UTF-8 locales do for single
// bytes) and compares the bytes as char; a shorter string first on a common
// prefix.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

typedef boost::property_tree::basic_ptree<std::string, std::string, CaseInsensitiveLess> OptionsTree;

class RequestOptions
{
public:
    RequestOptions();
    explicit RequestOptions(const OptionsTree& tree);
    RequestOptions(const RequestOptions& other);
    RequestOptions& operator=(const RequestOptions& other);
    ~RequestOptions();

    // The tree itself. The URL split writes the reserved options here
    // directly; the connection streams keep a reference to it.
    OptionsTree& options();
    const OptionsTree& options() const;

    // Replaces or creates the value at that path. A reserved option, or a
    // path inside the "additional" header subtree (headers go through
    // addHeader), throws std::logic_error "reserved option <name>".
    // "content_type" becomes a header line and is checked as a header
    // value. Callers pass exact types: an int would be ambiguous on
    // purpose, since "max_redirects" must be written as unsigned. A text
    // given up by the caller is moved in: a request body can be megabytes.
    void setOption(const std::string& name, std::string value);
    void setOption(const std::string& name, const char* value);
    void setOption(const std::string& name, bool value);
    void setOption(const std::string& name, unsigned value);
    void setOption(const std::string& name, std::int64_t value);
    void setOption(const std::string& name, ProxyType value);
    void setOption(const std::string& name, boost::beast::http::verb value);

    // Throws boost::property_tree::ptree_bad_path when absent.
    std::string getOption(const std::string& name) const;
    // The default when absent or, for the typed forms, unreadable.
    std::string getOption(const std::string& name, const std::string& defaultValue) const;
    std::string getOption(const std::string& name, const char* defaultValue) const;
    bool getOption(const std::string& name, bool defaultValue) const;
    unsigned getOption(const std::string& name, unsigned defaultValue) const;
    std::int64_t getOption(const std::string& name, std::int64_t defaultValue) const;
    ProxyType getOption(const std::string& name, ProxyType defaultValue) const;
    boost::beast::http::verb getOption(const std::string& name, boost::beast::http::verb defaultValue) const;

    // Appends one extra request header; repeated names are sent in call
    // order. Throws std::logic_error "header name shouldn't contain dots" or
    // "unexpected header <name>" for a reserved one, and
    // std::invalid_argument for a name or value holding CR, LF or NUL.
    void addHeader(const std::string& name, const std::string& value);

    // "connection", "proxy-connection", "content-length",
    // "transfer-encoding", "upgrade", in any case.
    static bool isReservedHeader(const std::string& name);
    // "scheme", "host", "service", "target", "original_url", in any case:
    // written only by the URL split.
    static bool isReservedOption(const std::string& name);

private:
    void put(const std::string& name, std::string value);

    std::unique_ptr<OptionsTree> tree_;
};

} // namespace http
} // namespace velquor
