/*
 * Opens, reads and writes files through C streams whose owning pointers close them. Paths given to
 * zq_fopen are converted and opened as UTF-8, whatever the kind of file. The regular-file route
 * goes from zq_open_regular, which yields a checked descriptor, through zq_fopen_regular, which
 * wraps it in a stream, to readRegularFile, which adds a size limit. Failures there return -1 or
 * an empty result and put a text in the optional reason.
 */
#include "velquor/ZqFOpen.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velquor/ZqString.h"

namespace velquor
{

namespace
{

const std::size_t kReadChunk = 16384;

zq_file_ptr openUtf8(const std::string& path, const std::string& mode)
{
    FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (!file)
        return zq_file_ptr();
    return zq_file_ptr(file, [](FILE* f) { std::fclose(f); });
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// Returns -1 so that zq_open_regular can pass the result straight on; the other callers use only
// the text. A null reason is allowed.
int refuseOpen(std::string* reason, const std::string& why)
{
    if (reason)
        *reason = why;
    return -1;
}

} // namespace

int zq_open_regular(const std::string& path, std::string* reason)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return refuseOpen(reason, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
    {
        // stat() succeeded, so errno holds nothing useful until it is set here for callers that
        // read it.
        errno = EINVAL;
        return refuseOpen(reason, "not a regular file (" + kindOf(info.st_mode) + ")");
    }
    // Without blocking: a FIFO put in its place since the check must not
    // hold the caller until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuseOpen(reason, std::strerror(errno));
    // The path may name something else since the first check, so the test is repeated on the
    // descriptor, which stays bound to what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        const std::string why = "not a regular file (" + kindOf(info.st_mode) + ")";
        ::close(fd);
        // Set after close(), which may itself change errno.
        errno = EINVAL;
        return refuseOpen(reason, why);
    }
    // O_NONBLOCK was needed only for the open; the caller gets a descriptor with ordinary blocking
    // reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

zq_file_ptr zq_fopen_regular(const std::string& path, std::string* reason)
{
    const int fd = zq_open_regular(path, reason);
    if (fd < 0)
        return zq_file_ptr();
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
    {
        // The text is taken before close() can overwrite errno. The descriptor is still ours to
        // close here; once fdopen() succeeds, fclose() closes it.
        const std::string why = std::strerror(errno);
        ::close(fd);
        refuseOpen(reason, why);
        return zq_file_ptr();
    }
    return zq_file_ptr(file, [](FILE* f) { std::fclose(f); });
}

zq_file_ptr zq_fopen(const std::wstring& path, const wchar_t* mode)
{
    if (!mode)
        throw std::logic_error("zq_fopen: null mode");
    return openUtf8(wstring_to_utf8(path), wstring_to_utf8(mode));
}

zq_file_ptr zq_fopen(const std::string& path, const char* mode)
{
    if (!mode)
        throw std::logic_error("zq_fopen: null mode");
    // Round trip through UTF-16 so that a malformed path opens the name that
    // remains, the same file the wide overload would open.
    return zq_fopen(utf8_to_wstring(path), utf8_to_wstring(mode).c_str());
}

// Reads from the current position to the end and leaves the stream open for its owner. A read
// error ends the loop and keeps the bytes read so far.
std::vector<unsigned char> readWholeFile(FILE* file)
{
    std::vector<unsigned char> data;
    if (!file)
        return data;
    // A regular file's size is known: no growth and copies on the way.
    struct stat info;
    // A 1000-byte file at position 200 reserves 800 bytes. Where ftell() fails, as on a pipe, the
    // vector simply grows.
    const long position = std::ftell(file);
    if (position >= 0 && ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size > position)
        data.reserve(static_cast<std::size_t>(info.st_size - position));
    unsigned char buffer[kReadChunk];
    while (!std::feof(file))
    {
        const std::size_t count = std::fread(buffer, 1, kReadChunk, file);
        data.insert(data.end(), buffer, buffer + count);
        // A file that is not readable never reaches its end.
        if (std::ferror(file))
            break;
    }
    return data;
}

std::vector<unsigned char> readRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           std::string* reason)
{
    std::vector<unsigned char> data;
    const zq_file_ptr file = zq_fopen_regular(path, reason);
    if (!file)
        return data;
    const auto overLimit = [&](const std::string& size)
    {
        refuseOpen(reason, size + ", over the limit of " + std::to_string(maxBytes));
        return std::vector<unsigned char>();
    };
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) != 0)
    {
        refuseOpen(reason, std::strerror(errno));
        return data;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // Checked before reserve(), so an oversized file costs no allocation.
    if (size > maxBytes)
        return overLimit(std::to_string(size) + " bytes");
    data.reserve(static_cast<std::size_t>(size));
    unsigned char buffer[kReadChunk];
    for (;;)
    {
        const std::size_t count = std::fread(buffer, 1, kReadChunk, file.get());
        // data never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 20000, the
        // first chunk of 16384 leaves 3616, and a second read of 3617 is refused.
        if (count > maxBytes - data.size())
            return overLimit("grown while read");
        data.insert(data.end(), buffer, buffer + count);
        // A short count means end or error, which ferror() tells apart below.
        if (count < kReadChunk)
            break;
    }
    if (std::ferror(file.get()))
    {
        refuseOpen(reason, std::strerror(errno));
        return std::vector<unsigned char>();
    }
    return data;
}

bool writeFile(const std::vector<unsigned char>& data, FILE* file)
{
    if (!file)
        return false;
    const unsigned char& first = data.at(0);
    // Writing the data as one item makes the result 1 only when all of it was accepted.
    return std::fwrite(&first, data.size(), 1, file) == 1;
}

} // namespace velquor
