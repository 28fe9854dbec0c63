#pragma once

// The body of a request as the message layer writes it: text held elsewhere
// (the request options), written without a copy, or a file read piece by
// piece while it is written, so that a large upload never sits in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace http
{
namespace detail
{

class BodyFile
{
public:
    BodyFile() = default;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile();

    // Opens a regular file for reading and takes its size. The system's
    // error when it cannot be opened; invalid_argument for something that
    // is no regular file (a pipe or device has no length to announce).
    boost::system::error_code open(const std::string& path);
    std::uint64_t size() const { return size_; }
    // Up to `length` bytes at `offset`; a read that ends before the size
    // taken at open is an error (the file shrank while it was sent).
    std::size_t read(std::uint64_t offset, char* data, std::size_t length,
                     boost::system::error_code& error) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct RequestBody
{
    class value_type
    {
    public:
        void assign(const char* data, std::size_t size)
        {
            data_ = data;
            size_ = size;
            file_.reset();
        }
        void assign(std::unique_ptr<BodyFile> file)
        {
            data_ = nullptr;
            size_ = 0;
            file_ = std::move(file);
        }
        // The text; empty for a file.
        const char* data() const { return data_; }
        std::size_t size() const { return size_; }
        const BodyFile* file() const { return file_.get(); }

    private:
        const char* data_ = nullptr;
        std::size_t size_ = 0;
        std::unique_ptr<BodyFile> file_;
    };

    static std::uint64_t size(const value_type& body)
    {
        return body.file() ? body.file()->size() : body.size();
    }

    class writer
    {
    public:
        typedef boost::asio::const_buffer const_buffers_type;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body)
        {
        }

        void init(boost::system::error_code& error)
        {
            error = {};
            offset_ = 0;
        }

        boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& error);

    private:
        // A TLS record holds 16 KiB: a few records per read of the file.
        static constexpr std::size_t kPiece = 64 * 1024;

        const value_type& body_;
        std::unique_ptr<char[]> piece_;
        std::uint64_t offset_ = 0;
    };
};

} // namespace detail
} // namespace http
} // namespace velquor
