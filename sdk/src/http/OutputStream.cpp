/*
 * Takes in the bytes of a transfer piece by piece and stores them in a file, hashes them, or both.
 * The streams chain: a digest stream feeds each block to MD5 and then hands it to its inner
 * stream, if it has one, which may be a file opened at once or one opened at the first write. A
 * refused file write comes out as an exception, and because the file is buffered it may only show
 * at a later write, flush or close. A digest can be compared with an expected one after the last
 * write.
 */
#include <velquor/http/OutputStream.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <boost/exception/info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <velquor/ZqError.h>

namespace velquor
{

namespace
{

[[noreturn]] void throwIoError(const std::string& what, const std::string& path)
{
    // EIO whatever errno said (ENOSPC, EFBIG...): the transfer reports every
    // refused write the same way.
    throw boost::system::system_error(boost::system::errc::make_error_code(boost::system::errc::io_error),
                                      what + " " + path);
}

std::vector<unsigned char> HexToBytes(const std::string& hex)
{
    // Digits are taken in pairs, so "0fa3" gives the bytes 15 and 163; an odd digit would be left
    // without a partner.
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("HexToBytes: invalid hex string");
    std::vector<unsigned char> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
        const char pair[3] = {hex[i], hex[i + 1], '\0'};
        bytes.push_back(static_cast<unsigned char>(std::strtol(pair, nullptr, 16) & 0xFF));
    }
    return bytes;
}

} // namespace

// --- FileStream ---------------------------------------------------------------

FileStream::FileStream(const std::string& path, std::uint64_t offset) : path_(path)
{
    // Resuming: the file is first set to exactly offset bytes, so that appending continues there.
    // With offset 1000 and 1500 bytes on disk, the last 500 go and the next byte written is number
    // 1000. A missing file is an error here, not a fresh start.
    if (offset > 0)
    {
        boost::system::error_code ec;
        boost::filesystem::resize_file(path, offset, ec);
        if (ec)
            BOOST_THROW_EXCEPTION(errors::invalid_operation()
                                  << boost::errinfo_api_function("boost::filesystem::resize_file")
                                  << boost::errinfo_file_name(path));
    }
    // Append mode keeps the part already fetched; "wb" creates the file or empties an old one.
    file_ = zq_fopen(path, offset > 0 ? "ab" : "wb");
    if (!file_)
        BOOST_THROW_EXCEPTION(errors::invalid_operation()
                              << boost::errinfo_api_function("zq_fopen") << boost::errinfo_file_name(path));
    constexpr std::size_t bufferSize = 65536;
    buffer_.reset(new char[bufferSize]);
    // setvbuf has to come before the first read or write on the handle.
    std::setvbuf(file_.get(), buffer_.get(), _IOFBF, bufferSize);
}

FileStream::~FileStream() = default;

unsigned int FileStream::write(unsigned int size, const char* data)
{
    // After close() a write is not an error but takes nothing, and the caller sees that from the
    // 0.
    if (!file_)
        return 0;
    const std::size_t written = std::fwrite(data, 1, size, file_.get());
    if (written < size)
        throwIoError("fwrite", path_);
    return static_cast<unsigned int>(written);
}

void FileStream::flush()
{
    if (file_ && std::fflush(file_.get()) != 0)
        throwIoError("fflush", path_);
}

void FileStream::close()
{
    if (!file_)
        return;
    // Other holders of the handle may still write; releasing ours is all that
    // close means. What is buffered is written out now so that a full disk is
    // reported here rather than lost in fclose.
    const bool flushed = std::fflush(file_.get()) == 0;
    // Released before the throw, so the stream counts as closed even when the flush failed, and a
    // second close() does nothing.
    file_.reset();
    if (!flushed)
        throwIoError("fflush", path_);
}

// --- FileStreamLazy -----------------------------------------------------------

FileStreamLazy::FileStreamLazy(std::string path, std::uint64_t offset)
    : path_(std::move(path)), offset_(offset)
{
}

FileStreamLazy::~FileStreamLazy()
{
    if (!inner_)
        return;
    // An exception leaving a destructor would end the program.
    try
    {
        inner_->close();
    }
    catch (...)
    {
        // A destructor cannot report; writers that care flush first.
    }
}

unsigned int FileStreamLazy::write(unsigned int size, const char* data)
{
    // The path is untouched until bytes arrive, so a transfer that writes nothing neither creates
    // nor empties the file, and failures to open come out of write(). After close() inner_ stays
    // set: a late write then returns 0 instead of opening the file again and cutting it back.
    if (!inner_)
        inner_ = boost::make_shared<FileStream>(path_, offset_);
    return inner_->write(size, data);
}

void FileStreamLazy::close()
{
    if (inner_)
        inner_->close();
}

void FileStreamLazy::flush()
{
    if (inner_)
        inner_->flush();
}

// --- digest streams ----------------------------------------------------------

namespace detail
{

template <class Interface>
Md5Forwarding<Interface>::Md5Forwarding(OutputStreamPtr inner) : inner_(std::move(inner))
{
    md5_init(&state_);
}

template <class Interface> unsigned int Md5Forwarding<Interface>::write(unsigned int size, const char* data)
{
    // Bytes the inner stream then refuses are in the digest all the same.
    digest(size, data);
    // Without an inner stream the block counts as fully written, so the stream can serve for
    // hashing alone.
    return inner_ ? inner_->write(size, data) : size;
}

template <class Interface> void Md5Forwarding<Interface>::digest(unsigned int size, const char* data)
{
    // md5_append counts in int.
    for (unsigned int done = 0; done < size;)
    {
        // A size above INT_MAX would turn negative in the cast. A block of 3221225472 bytes goes
        // in as three pieces of 1073741824.
        const unsigned int piece = std::min(size - done, 1u << 30);
        md5_append(&state_, data + done, static_cast<int>(piece));
        done += piece;
    }
}

// The member bodies are defined in this source, so each interface the template is used with needs
// its instantiation here, or linking fails.
template class Md5Forwarding<HashOutputStream>;
template class Md5Forwarding<CheckedOutputStream>;

} // namespace detail

boost::shared_ptr<HashOutputStream> HashOutputStream::createMd5HashStream(OutputStreamPtr inner)
{
    return boost::make_shared<Md5HashOutputStream>(std::move(inner));
}

Md5HashOutputStream::Md5HashOutputStream(OutputStreamPtr inner) : Md5Forwarding(std::move(inner)) {}

std::vector<unsigned char> Md5HashOutputStream::hash()
{
    // Finishing pads and alters the state, so it is done on a copy: hash() can be called midway or
    // repeatedly, and writing can go on.
    md5_context copy = state_;
    std::vector<unsigned char> digest(16);
    md5_finish(&copy, digest.data());
    return digest;
}

boost::shared_ptr<CheckedOutputStream>
CheckedOutputStream::createMd5CheckStream(OutputStreamPtr inner, const std::array<unsigned char, 16>& digest)
{
    return boost::make_shared<CheckedOutputStreamMD5>(std::move(inner), digest);
}

boost::shared_ptr<CheckedOutputStream> CheckedOutputStream::createMd5CheckStream(OutputStreamPtr inner,
                                                                                 const std::string& hex)
{
    const std::vector<unsigned char> bytes = HexToBytes(hex);
    // An MD5 digest is 16 bytes, so the text must have 32 digits; this also keeps the copy below
    // within the array.
    if (bytes.size() != 16)
        throw std::invalid_argument("CheckedOutputStream::createMd5CheckStream: invalid hex string");
    std::array<unsigned char, 16> digest;
    std::copy(bytes.begin(), bytes.end(), digest.begin());
    return createMd5CheckStream(std::move(inner), digest);
}

CheckedOutputStreamMD5::CheckedOutputStreamMD5(OutputStreamPtr inner,
                                               const std::array<unsigned char, 16>& expected)
    : Md5Forwarding(std::move(inner)), expected_(expected)
{
}

bool CheckedOutputStreamMD5::check()
{
    std::array<unsigned char, 16> digest;
    // Finishes the running state itself, not a copy as hash() does, so call it once, after the
    // last write.
    md5_finish(&state_, digest.data());
    return digest == expected_;
}

} // namespace velquor
