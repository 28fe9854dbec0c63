#pragma once

// The maker's promotion feed: downloaded once on a thread of its own, read
// into the promotions that match the running program (region, language,
// application, version, system), and asked afterwards for one promotion of
// a place in the program, drawn at random by the promotions' rates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{

namespace http
{
class HttpApplicationContext;
}

// Marks the provider's public interfaces; they are not copied.
class interface_base : private boost::noncopyable
{
protected:
    interface_base() = default;
    ~interface_base() = default;
};

namespace advertisement
{

// One chosen promotion.
class instance : public interface_base
{
public:
    virtual const std::string& id() const = 0;
    virtual const std::string& url() const = 0;
    // UTF-16 code units.
    virtual const std::wstring& text() const = 0;
    virtual const std::string& text_utf8() const = 0;
    virtual const std::string& banner_url() const = 0;
    // Left empty by the provider.
    virtual const std::vector<unsigned char>& data() const = 0;
    virtual ~instance();
};

class provider : public interface_base
{
public:
    enum State
    {
        Ready = 1,
        DownloadFailed = 3,
        ReadFailed = 4
    };
    // The provider is empty unless the state is Ready.
    typedef boost::function<void(State, boost::shared_ptr<provider>)> Callback;

    class Impl;

    // Copies everything, loads the feed on a detached thread and calls the
    // callback there. Throws boost::thread_resource_error when no thread
    // can be started.
    static bool get_async(const http::HttpApplicationContext& context, const std::string& url,
                          const std::string& applicationId, const std::string& os, const std::string& version,
                          const std::string& region, const std::string& locale, Callback callback);

    explicit provider(std::unique_ptr<Impl> impl);
    virtual ~provider();

    // Empty when the place has no promotion. Not safe against concurrent
    // calls: each place keeps one random sequence.
    boost::shared_ptr<instance> advertise(const std::string& context);

private:
    std::unique_ptr<Impl> impl_;
};

// Downloads and reads the feed on the calling thread, then reports.
void create_provider(const http::HttpApplicationContext& context, const std::string& url,
                     const std::string& applicationId, const std::string& os, const std::string& version,
                     const std::string& region, const std::string& locale, provider::Callback callback);

} // namespace advertisement
} // namespace velquor
