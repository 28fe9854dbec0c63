#include <velquor/instagramcommunity/common/ApplicationSettings.h>

#include <algorithm>
#include <exception>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>
#include <boost/make_shared.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderHelper.h>
#include <velquor/http/HttpErrors.h>

namespace velquor
{

constexpr std::chrono::milliseconds ApplicationSettings::kOpenTimeout;
constexpr std::uint64_t ApplicationSettings::kMaxDocumentBytes;

namespace
{

// A reply the transfer refused for what the server sent (too large, a
// coding that cannot be undone, a redirect refused): the same address gives
// the same reply again. A step of ours that threw is not the reply's fault.
bool refusedForItsForm(const boost::system::error_code& error)
{
    if (error.category() == http::error::get_decoder_error_category())
        return true;
    return error.category() == http::error::get_transfer_error_category() &&
           error != http::error::transfer::handler_threw;
}

} // namespace

ApplicationSettings::ApplicationSettings(http::HttpApplicationContext& context,
                                         std::chrono::milliseconds openTimeout)
    : context_(&context), openTimeout_(openTimeout)
{
}

ApplicationSettings::ApplicationSettings(http::HttpApplicationContext& context, const std::string& text,
                                         std::chrono::milliseconds openTimeout)
    : context_(&context), openTimeout_(openTimeout), loaded_(true), content_(text)
{
}

void ApplicationSettings::setUrl(const std::vector<std::string>& urls)
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    urls_ = urls;
    loaded_ = false;
}

void ApplicationSettings::resetUrl()
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    urls_.clear();
}

bool ApplicationSettings::reload(int index)
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    failures_.clear();
    if (index < 0 || static_cast<std::size_t>(index) >= urls_.size())
        return false;
    loaded_ = false;
    refusedByProxy_ = false;
    refusedDocument_ = false;
    std::size_t refusals = 0;
    for (std::size_t i = static_cast<std::size_t>(index); i < urls_.size(); ++i)
    {
        // The settings steer the engine: they are taken only from a peer
        // whose certificate was checked.
        if (!boost::algorithm::istarts_with(urls_[i], "https://"))
        {
            failures_.push_back(urls_[i] + " (not https)");
            ++refusals;
            continue;
        }
        try
        {
            const auto current = context_->connectionSettings();
            auto settings = current ? boost::make_shared<http::HttpConnectionSettings>(*current)
                                    : boost::make_shared<http::HttpConnectionSettings>();
            settings->openTimeout = static_cast<std::int32_t>(openTimeout_.count());
            // Nor from one a redirect reached over plain http.
            settings->httpsOnly = true;
            // A settings document is a few KB: a larger reply is refused as
            // it arrives, before it costs memory or a parse.
            settings->maxBodySize =
                std::min({settings->maxBodySize.load(), settings->maxJsonBodySize.load(), kMaxDocumentBytes});
            http::HttpDownloaderHelper downloader(settings, context_->commonHeaders(),
                                                  http::HttpSessionEmulatorPtr());
            if (!downloader.DownloadPage(urls_[i], false))
            {
                failures_.push_back(urls_[i] + " (" + downloader.GetLastError().message() + ")");
                // Every address goes through the same proxy.
                refusedByProxy_ = settings->proxy().inEffect() &&
                                  downloader.GetLastError() == boost::asio::error::connection_refused;
                if (refusedByProxy_)
                    return false;
                refusals += refusedForItsForm(downloader.GetLastError()) ? 1 : 0;
                continue;
            }
            content_ = downloader.GetResponse().content;
            source_ = urls_[i];
            loaded_ = true;
            failures_.clear();
            return true;
        }
        catch (const std::exception& e)
        {
            failures_.push_back(urls_[i] + " (" + e.what() + ")");
        }
    }
    refusedDocument_ = !failures_.empty() && refusals == failures_.size();
    return false;
}

bool ApplicationSettings::loaded() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return loaded_;
}

std::string ApplicationSettings::content() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return content_;
}

std::string ApplicationSettings::source() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return source_;
}

bool ApplicationSettings::refusedByProxy() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return refusedByProxy_;
}

bool ApplicationSettings::refusedDocument() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return refusedDocument_;
}

std::vector<std::string> ApplicationSettings::failures() const
{
    std::lock_guard<std::timed_mutex> lock(mutex_);
    return failures_;
}

} // namespace velquor
