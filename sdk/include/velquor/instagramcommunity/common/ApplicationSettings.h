#pragma once

// A remote settings file: a list of addresses tried in order with a blocking
// GET over an HTTP context's connection settings and common headers, and the
// text of the last successful download. Only https addresses are fetched; any
// other counts as an address that failed.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velquor
{

namespace http
{
class HttpApplicationContext;
} // namespace http

class ApplicationSettings
{
public:
    static constexpr std::chrono::milliseconds kOpenTimeout{5000};
    // The largest document taken (also never more than the connection
    // settings' JSON reply cap): the real ones are a few KB.
    static constexpr std::uint64_t kMaxDocumentBytes = 1024 * 1024;

    // No address, not loaded, empty content. The context must outlive every
    // reload().
    explicit ApplicationSettings(http::HttpApplicationContext& context,
                                 std::chrono::milliseconds openTimeout = kOpenTimeout);
    // No address, loaded, content = text.
    ApplicationSettings(http::HttpApplicationContext& context, const std::string& text,
                        std::chrono::milliseconds openTimeout = kOpenTimeout);

    // Replaces the list and clears the loaded flag.
    void setUrl(const std::vector<std::string>& urls);
    void resetUrl();

    // Downloads the first address from index on that answers with 200 and a
    // whole body of at most kMaxDocumentBytes; true when one did. Past the end of the list: false, and
    // the loaded flag keeps its value. Blocks the calling thread.
    bool reload(int index = 0);
    bool loaded() const;
    std::string content() const;
    // The address the content came from; empty for the text given at
    // construction.
    std::string source() const;
    // Of the last reload that loaded nothing: each address tried, with why
    // it gave nothing in parentheses ("... (response body larger than its
    // limit)"). Empty after a load.
    std::vector<std::string> failures() const;
    // The last reload ended at the connection settings' proxy, which
    // refused the connection: nothing listens there, and no address of the
    // list was tried after it.
    bool refusedByProxy() const;
    // The last reload loaded nothing, and every address it tried was refused
    // for what it is or what it sent (not https, a document over the cap, a
    // coding that cannot be undone, a redirect refused): asking again in
    // this run gets the same.
    bool refusedDocument() const;

private:
    http::HttpApplicationContext* context_;
    std::chrono::milliseconds openTimeout_;
    std::vector<std::string> urls_;
    bool loaded_ = false;
    std::string content_;
    std::string source_;
    std::vector<std::string> failures_;
    bool refusedByProxy_ = false;
    bool refusedDocument_ = false;
    mutable std::timed_mutex mutex_;
};

} // namespace velquor
