#pragma once

// The sink of every transfer, and the file and MD5 streams of the SDK.
//
// All streams are held by shared pointers; a wrapping stream shares ownership
// of its inner stream. None of them locks: one thread writes at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/ZqFOpen.h>
#include <velquor/md5.h>

namespace velquor
{

class OutputStream
{
public:
    virtual ~OutputStream() = default;
    // Returns the number of bytes accepted.
    virtual unsigned int write(unsigned int size, const char* data) = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
};

typedef boost::shared_ptr<OutputStream> OutputStreamPtr;

// A file opened at once. Offset 0 creates or empties the file; a larger offset
// cuts or extends the existing file to exactly that size and writes after it.
// Opening failures throw errors::invalid_operation carrying the file name and
// the failing function. A write or flush the file system refuses (disk full,
// size limit) throws boost::system::system_error with EIO: a download must not
// go on past a gap.
class FileStream : public OutputStream
{
public:
    FileStream(const std::string& path, std::uint64_t offset);
    ~FileStream() override;

    // 0 once the stream is closed.
    unsigned int write(unsigned int size, const char* data) override;
    // Writes out what is still buffered before the handle is released.
    void close() override;
    void flush() override;

private:
    std::string path_;
    // stdio's own buffer is 4 KB; declared before the handle so it outlives it.
    std::unique_ptr<char[]> buffer_;
    zq_file_ptr file_;
};

// A file opened at the first write, so that a transfer that never receives
// data leaves no file behind. The first write throws what FileStream throws.
class FileStreamLazy : public OutputStream
{
public:
    FileStreamLazy(std::string path, std::uint64_t offset);
    ~FileStreamLazy() override;

    unsigned int write(unsigned int size, const char* data) override;
    void close() override;
    void flush() override;

private:
    std::string path_;
    std::uint64_t offset_;
    boost::shared_ptr<FileStream> inner_;
};

namespace detail
{
// What the digest streams share: the bytes are taken into the digest, then
// go on to the inner stream, or are accepted in full when there is none.
template <class Interface> class Md5Forwarding : public Interface
{
public:
    unsigned int write(unsigned int size, const char* data) override;
    void close() override
    {
        if (inner_)
            inner_->close();
    }
    void flush() override
    {
        if (inner_)
            inner_->flush();
    }

protected:
    explicit Md5Forwarding(OutputStreamPtr inner);

    // Takes the bytes into the digest, before they go on: into state_ at
    // once here.
    virtual void digest(unsigned int size, const char* data);

    OutputStreamPtr inner_;
    md5_context state_;
};
} // namespace detail

// Passes the bytes on and keeps a running digest of them.
class HashOutputStream : public OutputStream
{
public:
    // inner may be empty: every write is then accepted in full.
    static boost::shared_ptr<HashOutputStream> createMd5HashStream(OutputStreamPtr inner);

    // The digest of everything written so far; writing may go on afterwards.
    virtual std::vector<unsigned char> hash() = 0;
};

class Md5HashOutputStream : public detail::Md5Forwarding<HashOutputStream>
{
public:
    explicit Md5HashOutputStream(OutputStreamPtr inner);

    std::vector<unsigned char> hash() override;
};

// Passes the bytes on and compares them with an expected digest at the end.
class CheckedOutputStream : public OutputStream
{
public:
    static boost::shared_ptr<CheckedOutputStream>
    createMd5CheckStream(OutputStreamPtr inner, const std::array<unsigned char, 16>& digest);
    // hex: 32 hexadecimal digits; throws std::invalid_argument otherwise.
    static boost::shared_ptr<CheckedOutputStream> createMd5CheckStream(OutputStreamPtr inner,
                                                                       const std::string& hex);

    // Called once, after the last write: the state is spent afterwards.
    virtual bool check() = 0;
};

class CheckedOutputStreamMD5 : public detail::Md5Forwarding<CheckedOutputStream>
{
public:
    CheckedOutputStreamMD5(OutputStreamPtr inner, const std::array<unsigned char, 16>& expected);

    bool check() override;

private:
    std::array<unsigned char, 16> expected_;
};

} // namespace velquor
