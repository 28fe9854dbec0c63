#include <velquor/http/HttpDecompressor.h>

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <boost/throw_exception.hpp>

#include <zlib.h>

#include <velquor/http/HttpErrors.h>

namespace velquor
{
namespace http
{
namespace detail
{

// The end of the chain: the caller's stream.
class stream_sink
{
public:
    explicit stream_sink(OutputStreamPtr target) : target_(std::move(target)) {}

    void write(const char* data, std::size_t size)
    {
        // A target that takes less would leave a silent gap in the body.
        if (target_->write(static_cast<unsigned int>(size), data) < size)
            throw boost::system::system_error(
                boost::system::errc::make_error_code(boost::system::errc::io_error),
                "decoded body not written");
    }
    void flush() { target_->flush(); }
    void close() { target_->close(); }

private:
    OutputStreamPtr target_;
};

// One zlib inflater: the gzip framing (RFC 1952, several members allowed) or
// the zlib format (RFC 1950) that HTTP calls "deflate".
class Inflater
{
public:
    enum class Format
    {
        Gzip,
        Zlib
    };

    explicit Inflater(Format format) : format_(format)
    {
        std::memset(&z_, 0, sizeof z_);
        if (inflateInit2(&z_, format == Format::Gzip ? 15 + 16 : 15) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes as far as the input goes and hands every decoded byte to out
    // before returning, so nothing waits inside for a later flush.
    template <typename Out> void decode(const char* data, std::size_t size, Out&& out)
    {
        if (failed_)
            fail("damaged data");
        if (size == 0)
            return;
        if (atEnd_)
        {
            // Past the end of a zlib stream nothing belongs to the body; in
            // gzip a new member starts.
            if (format_ == Format::Zlib)
                return;
            inflateReset(&z_);
            atEnd_ = false;
        }
        started_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(size);
        for (;;)
        {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_);
            z_.avail_out = sizeof buffer_;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            {
                failed_ = true;
                fail(z_.msg ? z_.msg : "damaged data");
            }
            const std::size_t produced = sizeof buffer_ - z_.avail_out;
            if (produced > 0)
                out(buffer_, produced);
            if (rc == Z_STREAM_END)
            {
                atEnd_ = true;
                if (z_.avail_in == 0 || format_ == Format::Zlib)
                    return;
                inflateReset(&z_);
                atEnd_ = false;
                continue;
            }
            if (z_.avail_in == 0 && z_.avail_out != 0)
                return;
            if (rc == Z_BUF_ERROR && produced == 0)
                return; // no progress possible; cannot happen with input left
        }
    }

    // A body that never began is empty, not truncated.
    bool complete() const { return !started_ || atEnd_; }

    [[noreturn]] void fail(const std::string& why, error::decoder code = error::damaged_data) const
    {
        // A code of its own, so that the transfer reports a bad body as such.
        BOOST_THROW_EXCEPTION(boost::system::system_error(make_error_code(code), name() + ": " + why));
    }

    std::string name() const { return format_ == Format::Gzip ? "gzip" : "deflate"; }

private:
    Format format_;
    z_stream z_;
    bool started_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    // Large enough that a fast transfer is not held up by inflate calls.
    char buffer_[65536];
};

class PipelineStreamImpl : public OutputStream
{
public:
    explicit PipelineStreamImpl(OutputStreamPtr target) : sink_(std::move(target)) {}

    ~PipelineStreamImpl() override
    {
        try
        {
            sink_.close();
        }
        catch (...)
        {
        }
    }

    void addDecoder(Inflater::Format format) { decoders_.push_back(std::make_unique<Inflater>(format)); }

    unsigned int write(unsigned int size, const char* data) override
    {
        feed(0, data, size);
        return size;
    }

    void flush() override
    {
        sink_.flush();
        for (const auto& decoder : decoders_)
            if (!decoder->complete())
                decoder->fail("truncated stream", error::truncated_data);
    }

    void close() override { flush(); }

private:
    void feed(std::size_t stage, const char* data, std::size_t size)
    {
        if (stage == decoders_.size())
            sink_.write(data, size);
        else
            decoders_[stage]->decode(
                data, size, [this, stage](const char* out, std::size_t n) { feed(stage + 1, out, n); });
    }

    // In decoding order: the coding applied last comes first.
    std::vector<std::unique_ptr<Inflater>> decoders_;
    stream_sink sink_;
};

} // namespace detail

OutputStreamPtr HttpDecompressor::create(std::string_view contentEncoding, OutputStreamPtr target)
{
    if (!target)
        return {};

    std::vector<detail::Inflater::Format> listed;
    namespace beast = boost::beast;
    for (const beast::string_view token :
         beast::http::token_list(beast::string_view(contentEncoding.data(), contentEncoding.size())))
    {
        if (beast::iequals(token, "gzip") || beast::iequals(token, "x-gzip"))
            listed.push_back(detail::Inflater::Format::Gzip);
        else if (beast::iequals(token, "deflate"))
            listed.push_back(detail::Inflater::Format::Zlib);
        else if (!beast::iequals(token, "identity"))
            return {};
    }

    auto pipeline = boost::make_shared<detail::PipelineStreamImpl>(std::move(target));
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        pipeline->addDecoder(*it);
    return pipeline;
}

} // namespace http
} // namespace velquor
