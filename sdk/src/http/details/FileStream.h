#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include <velquor/AsioFwd.h>

#include "HttpBase.h"

namespace velquor
{
namespace http
{
namespace detail
{

// A local file read in the same shape as a network body.
class FileStream
{
public:
    explicit FileStream(boost::asio::io_context& io);
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens the path for binary reading; false when it cannot be opened.
    bool open(const std::string& path);
    bool isOpen() const;
    // A failed close sets the fail state.
    void close();
    // Clears the fail and end states.
    void clear();

    // Reads up to size bytes at once; only the completion is deferred.
    // Fewer bytes than asked: eof with the count; a full buffer: beast's
    // need_buffer; not open or in a failed state (a previous read reached
    // the end): not_connected with 0 bytes.
    void asyncReadSome(void* data, std::size_t size, ReadHandler handler);

private:
    boost::asio::io_context& io_;
    std::ifstream file_;
};

} // namespace detail
} // namespace http
} // namespace velquor
