/*
 * Lets a local file be read through the same kind of handler as a network body. The file is read
 * at once, inside the call, and only the result is posted to the I/O context.
 */
#include "FileStream.h"

#include <ios>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>

namespace velquor
{
namespace http
{
namespace detail
{

namespace
{
namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
typedef boost::system::error_code error_code;
} // namespace

FileStream::FileStream(asio::io_context& io) : io_(io) {}

bool FileStream::open(const std::string& path)
{
    file_.open(path, std::ios::in | std::ios::binary);
    return file_.is_open();
}

bool FileStream::isOpen() const
{
    return file_.is_open();
}

void FileStream::close()
{
    file_.close();
}

void FileStream::clear()
{
    file_.clear();
}

void FileStream::asyncReadSome(void* data, std::size_t size, ReadHandler handler)
{
    error_code error;
    std::size_t placed = 0;
    // A read that came up short leaves the stream failed, so further reads end here until clear()
    // is called.
    if (!file_.is_open() || file_.fail())
    {
        error = asio::error::not_connected;
    }
    else
    {
        file_.read(static_cast<char*>(data), static_cast<std::streamsize>(size));
        placed = static_cast<std::size_t>(file_.gcount());
        // A file that ends exactly with the buffer is not seen as ended yet: 100 bytes read into
        // 100 give need_buffer, and the next read gives eof with 0.
        error = placed < size ? error_code(asio::error::eof) : error_code(beast_http::error::need_buffer);
    }
    asio::post(io_, [handler, error, placed] { handler(error, placed); });
}

} // namespace detail
} // namespace http
} // namespace velquor
