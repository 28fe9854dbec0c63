/*
 * Feeds a request body to the message writer in buffers, from text in memory or from an open file.
 * The writer starts at offset zero, and get() returns the next buffer with a flag telling whether
 * more follow. Text goes out as one buffer pointing at the caller's bytes, which must stay alive
 * until the write ends. A file goes through one reused block, so its buffer holds good only until
 * the next get().
 */
#include "RequestBody.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <velquor/ZqFOpen.h>

namespace velquor
{
namespace http
{
namespace detail
{

namespace
{
boost::system::error_code lastError()
{
    return boost::system::error_code(errno, boost::system::system_category());
}
} // namespace

BodyFile::~BodyFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

boost::system::error_code BodyFile::open(const std::string& path)
{
    // A FIFO in the file's place must not hold the I/O thread in open().
    const int fd = zq_open_regular(path);
    if (fd < 0)
        return lastError();
    struct stat info;
    if (::fstat(fd, &info) != 0)
    {
        // Read before close(), which may itself change errno.
        const boost::system::error_code error = lastError();
        ::close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode))
    {
        ::close(fd);
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    // The new file replaces a former one only after the checks passed, so a failed open() leaves
    // the object as it was.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return boost::system::error_code();
}

std::size_t BodyFile::read(std::uint64_t offset, char* data, std::size_t length,
                           boost::system::error_code& error) const
{
    std::size_t done = 0;
    while (done < length)
    {
        // pread() leaves the descriptor's own offset alone; a short count makes the loop ask for
        // the rest.
        const ssize_t count = ::pread(fd_, data + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            error = lastError();
            return done;
        }
        if (count == 0)
        {
            // The length is already announced: a shorter file cannot be sent.
            error = boost::system::errc::make_error_code(boost::system::errc::io_error);
            return done;
        }
        done += static_cast<std::size_t>(count);
    }
    error = {};
    return done;
}

boost::optional<std::pair<RequestBody::writer::const_buffers_type, bool>>
RequestBody::writer::get(boost::system::error_code& error)
{
    error = {};
    const BodyFile* const file = body_.file();
    if (!file)
    {
        if (offset_ != 0 || body_.size() == 0)
            return boost::none;
        offset_ = body_.size();
        return std::make_pair(const_buffers_type(body_.data(), body_.size()), false);
    }
    if (offset_ >= file->size())
        return boost::none;
    if (!piece_)
        piece_.reset(new char[kPiece]);
    // A file of 150,000 bytes goes out as 65,536, 65,536 and 18,928 bytes, and only the last piece
    // comes with false.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, file->size() - offset_));
    const std::size_t count = file->read(offset_, piece_.get(), length, error);
    if (error)
        return boost::none;
    offset_ += count;
    return std::make_pair(const_buffers_type(piece_.get(), count), offset_ < file->size());
}

} // namespace detail
} // namespace http
} // namespace velquor
