/*
 * Runs text through file streams and digest streams and compares what comes out at the far end:
 * the bytes in the file or in a CollectingStream, the returned counts, the digests and the errors.
 * A digest stream wraps another stream, so a write goes through it to the file, and a count or an
 * exception comes back the same way to the caller. Many tests loop over a table of cases under
 * SCOPED_TRACE, so that a failure names its row. Streams that write to a file sit in an inner
 * scope where the file is read back afterwards, because the data may stay buffered until the
 * stream is flushed, closed or destroyed.
 */
#include <velquor/http/OutputStream.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <velquor/ZqError.h>
#include <velquor/http/BackgroundMd5Stream.h>

#include "CollectingStream.h"

namespace fs = std::filesystem;

namespace
{

using velquor::test::CollectingStream;

// Owns one folder for the length of a test. Declare it before the streams that write into it, so
// that they are destroyed first. Don't copy it: the first copy to end would remove the folder
// under the other.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // buffer; the real name is in pattern only after the call.
        std::string pattern = (fs::temp_directory_path() / "velquor-streams-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        // The overload taking an error code reports a failed removal through ec, where the other
        // would throw out of a destructor and end the process. The result is ignored.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Binary mode and stream-buffer iterators keep every byte, white space and NUL included. A missing
// file reads as an empty string, so tests that must tell the two apart ask fs::exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The temporary ofstream is closed at the end of the statement, so
// the text is in the file before the stream under test opens it.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Writes the text in one call and requires the full count back. A failed ASSERT leaves only this
// helper, and the calling test goes on; an exception from write() passes through to the caller.
void put(velquor::OutputStream& stream, const std::string& text)
{
    ASSERT_EQ(text.size(), stream.write(static_cast<unsigned int>(text.size()), text.data()));
}

// Two lower-case digits per byte, high half first: 0xd4 gives "d4". Expected digests must be spelt
// in lower case to compare equal.
std::string hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

const std::string kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kQuickFox = "The quick brown fox jumps over the lazy dog";
const std::string kQuickFoxMd5 = "9e107d9d372bb6826bd81d3542a419d6";

// --- file streams ----------------------------------------------------------------

TEST(FileStream, OffsetDecidesWhereWritingStarts)
{
    // With 150 bytes, the offsets below fall at the start, inside, exactly at the end and past the
    // end of the file.
    const std::string original(150, 'o');
    struct Case
    {
        const char* name;
        std::uint64_t offset;
        std::string expected;
    };
    // The file is brought to the length of the offset before anything is written. For 200 that
    // means 150 old bytes, 50 zeros and then "new", 203 bytes in all.
    const Case cases[] = {
        {"offset 0 empties the file", 0, "new"},
        {"offset 100 cuts to 100 bytes", 100, std::string(100, 'o') + "new"},
        {"offset 150 keeps everything", 150, original + "new"},
        {"offset 200 extends with zeros", 200, original + std::string(50, '\0') + "new"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("body.bin");
        // Written afresh for each row, since the row before has changed the file.
        writeText(path, original);
        {
            velquor::FileStream stream(path, c.offset);
            put(stream, "new");
        }
        EXPECT_EQ(c.expected, readFile(path));
    }
}

// A failed opening throws from the constructor, and the exception carries the failing function and
// the path as Boost error info.
TEST(FileStream, OpeningFailuresNameTheFunctionAndFile)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::string path;
        std::uint64_t offset;
        const char* function;
    };
    // A nonzero offset resizes the file first, so a missing file already fails there. Offset 0
    // goes straight to the opening call, which fails because the folder is missing.
    const Case cases[] = {
        {"missing file with an offset", dir.file("missing.bin"), 100, "boost::filesystem::resize_file"},
        {"folder that does not exist", dir.file("no/such/folder.bin"), 0, "zq_fopen"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            velquor::FileStream stream(c.path, c.offset);
            ADD_FAILURE() << "no exception";
        }
        catch (const velquor::errors::invalid_operation& e)
        {
            // get_error_info returns null when the exception lacks that item, hence the ASSERT
            // before the pointers are followed. The function name is itself a const char*, which
            // makes this a pointer to a pointer.
            const char* const* function = boost::get_error_info<boost::errinfo_api_function>(e);
            const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
            ASSERT_TRUE(function && file);
            EXPECT_STREQ(c.function, *function);
            EXPECT_EQ(c.path, *file);
        }
        // A failed opening must not leave an empty file behind.
        EXPECT_FALSE(fs::exists(c.path));
    }
}

TEST(FileStream, WriteAfterCloseWritesNothing)
{
    TempDir dir;
    const std::string path = dir.file("closed.bin");
    velquor::FileStream stream(path, 0);
    put(stream, "abc");
    stream.close();
    // A closed stream takes no bytes and says so by a count of 0, not by an exception. The next
    // line reads the file while the stream still exists, so close() itself must have written "abc"
    // out.
    EXPECT_EQ(0u, stream.write(3, "def"));
    EXPECT_EQ("abc", readFile(path));
}

TEST(FileStreamLazy, CreatesTheFileOnlyAtTheFirstWrite)
{
    TempDir dir;
    const std::string path = dir.file("lazy.bin");
    {
        // Neither flush() nor close() counts as a first write, so a transfer that brings no data
        // leaves no file.
        velquor::FileStreamLazy stream(path, 0);
        stream.flush();
        stream.close();
    }
    EXPECT_FALSE(fs::exists(path));

    writeText(path, "0123456789");
    {
        // The first write cuts the file to "0123", and the second must carry on from there.
        // Applying the offset again at each write would end in "0123cd".
        velquor::FileStreamLazy stream(path, 4);
        EXPECT_EQ("0123456789", readFile(path)); // untouched until data arrives
        put(stream, "ab");
        put(stream, "cd");
    }
    EXPECT_EQ("0123abcd", readFile(path));
}

TEST(FileStreamLazy, FirstWritePassesOpeningFailureOn)
{
    TempDir dir;
    // The constructor doesn't touch the disk, so the missing file shows only at the first write,
    // with the same exception that FileStream throws from its constructor.
    velquor::FileStreamLazy stream(dir.file("missing.bin"), 10);
    EXPECT_THROW(stream.write(1, "x"), velquor::errors::invalid_operation);
}

// A refused write must stop the transfer: carrying on would leave a gap in
// the file, which a resumed download would never notice.
void expectIoError(const std::function<void()>& action)
{
    try
    {
        action();
        ADD_FAILURE() << "no error reported";
    }
    catch (const boost::system::system_error& e)
    {
        // Two error codes are equal only if their categories agree as well as their values. Other
        // exception types aren't caught here and fail the test.
        EXPECT_EQ(boost::system::errc::make_error_code(boost::system::errc::io_error), e.code());
    }
}

// Every write to /dev/full fails for lack of space. Buffering decides which call meets the
// failure, so write, flush and close are each tried.
TEST(FileStream, FullDiskIsReportedAsIoError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // One mebibyte doesn't fit the stream's buffer, so the write itself has to reach the device.
    const std::string block(1 << 20, 'x');
    {
        SCOPED_TRACE("a write larger than the buffer");
        velquor::FileStream stream("/dev/full", 0);
        expectIoError([&] { stream.write(static_cast<unsigned int>(block.size()), block.data()); });
    }
    {
        SCOPED_TRACE("a buffered write, then flush");
        velquor::FileStream stream("/dev/full", 0);
        // The text fits the buffer, so put() still gets its full count although nothing has been
        // stored; the error can come only with the flush.
        put(stream, "small");
        expectIoError([&] { stream.flush(); });
    }
    {
        SCOPED_TRACE("a buffered write, then close");
        velquor::FileStream stream("/dev/full", 0);
        put(stream, "small");
        expectIoError([&] { stream.close(); });
        // A close that failed has closed the stream all the same: later writes return 0.
        EXPECT_EQ(0u, stream.write(1, "x"));
    }
    {
        SCOPED_TRACE("through the digest and lazy streams");
        // The lazy stream opens the device within this same write, and the error must come through
        // the digest stream unchanged.
        auto md5 = velquor::HashOutputStream::createMd5HashStream(
            boost::make_shared<velquor::FileStreamLazy>("/dev/full", 0));
        expectIoError([&] { md5->write(static_cast<unsigned int>(block.size()), block.data()); });
    }
}

// A file size limit stands in for a full disk on a real file, resumed from an
// offset. The limit is per process, so the writing happens in a child.
TEST(FileStream, FileSizeLimitIsReportedAsIoError)
{
    TempDir dir;
    const std::string path = dir.file("limited.bin");
    writeText(path, std::string(1000, 'a'));

    // Exit codes of the child. They start at 10 to stay clear of 0 and 1, which a process may
    // return for other reasons.
    enum Outcome
    {
        ReportedIoError = 10,
        OtherError,
        NotReported
    };
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // Going over the limit raises SIGXFSZ, which kills the process by default. Once it is
        // ignored, the write fails with an error that the stream can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is 65536 bytes. Writing starts at 500, so three chunks of 16384 end at 49652
        // and the fourth would end at 66036, over the limit; sixteen chunks leave no doubt that it
        // is met.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        int outcome = NotReported;
        try
        {
            velquor::FileStream stream(path, 500);
            const std::string chunk(16384, 'b');
            for (int i = 0; i < 16; ++i)
                stream.write(static_cast<unsigned int>(chunk.size()), chunk.data());
            // Pushes out what is still buffered, so that a late failure also falls inside the try
            // block.
            stream.flush();
        }
        catch (const boost::system::system_error& e)
        {
            outcome = e.code() == boost::system::errc::io_error ? ReportedIoError : OtherError;
        }
        catch (...)
        {
            outcome = OtherError;
        }
        // Leaves at once, without returning into the test framework. A return would also run the
        // child's copy of the TempDir destructor and delete the folder that the parent still has
        // to look at.
        _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ReportedIoError, WEXITSTATUS(status));
    EXPECT_LE(fs::file_size(path), 64u * 1024);
}

// --- digest streams --------------------------------------------------------------

TEST(Md5HashOutputStream, DigestsWhatPassesThrough)
{
    auto target = boost::make_shared<CollectingStream>();
    auto stream = velquor::HashOutputStream::createMd5HashStream(target);
    // Asked twice because reading the digest must not change it: finishing the running state in
    // place would make the second answer differ.
    EXPECT_EQ(kEmptyMd5, hex(stream->hash()));
    EXPECT_EQ(kEmptyMd5, hex(stream->hash()));

    // One byte per write, so the digest can't depend on how the input is cut.
    for (const char c : kQuickFox)
        EXPECT_EQ(1u, stream->write(1, &c));
    EXPECT_EQ(kQuickFoxMd5, hex(stream->hash()));
    EXPECT_EQ(kQuickFox, target->content);

    // Asking for the digest does not end the message.
    put(*stream, ".");
    // The digest of the sentence with its full stop, so the message went on from where the earlier
    // hash() calls left it.
    EXPECT_EQ("e4d909c290d0fb1ca068ffaddf22cbd0", hex(stream->hash()));

    stream->flush();
    stream->close();
    EXPECT_EQ(1, target->flushes);
    EXPECT_EQ(1, target->closes);
}

TEST(Md5HashOutputStream, PassesTheInnerCountOn)
{
    auto target = boost::make_shared<CollectingStream>();
    target->acceptAtMost = 2;
    auto stream = velquor::HashOutputStream::createMd5HashStream(target);
    // The wrapper must return 2, the count of the inner stream, and not the 5 bytes it was
    // offered; otherwise a short write would go unnoticed.
    EXPECT_EQ(2u, stream->write(5, "abcde"));

    // Without an inner stream every byte counts as taken, and flush() and close() have nothing to
    // pass on.
    auto alone = velquor::HashOutputStream::createMd5HashStream(nullptr);
    EXPECT_EQ(5u, alone->write(5, "abcde"));
    alone->flush();
    alone->close();
}

// The digest taken on its own thread against the plain stream: the same
// digests, bytes, counts and calls for every way of cutting the input.
TEST(BackgroundMd5Stream, MatchesThePlainStreamForEveryCut)
{
    // More than three times the queue bound, so the digest thread has to take bytes out while the
    // writes go on.
    std::string big(3 * velquor::BackgroundMd5Stream::kQueueLimit + 12345, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The product
    // wraps, which is well defined for unsigned, and the shift skips the low bits, which repeat
    // soonest in such a generator.
    unsigned seed = 7;
    for (char& c : big)
        c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::string text = "\xF0\x9F\x98\x80 caf\xC3\xA9\n\0end";
    struct Case
    {
        const char* name;
        std::string input;
        std::vector<std::size_t> cuts; // piece sizes, repeated to the end; {} is one write
        bool digestBetween;            // hash() after each write, as a progress reader might
        unsigned acceptAtMost;
    };
    const unsigned all = std::numeric_limits<unsigned>::max();
    // MD5 works in blocks of 64 bytes. The "block edges" row has 64 + 55 + 65 = 184 bytes, and its
    // pieces end at 63, 64, 128 and 184: one short of a block, twice on an edge, and 56 bytes into
    // a block, where the length no longer fits and the padding spills into another.
    const std::vector<Case> cases = {
        {"nothing", "", {}, false, all},
        {"one byte", "a", {}, false, all},
        {"non-ASCII and NUL", text, {1}, true, all},
        {"block edges",
         std::string(64, 'x') + std::string(55, 'y') + std::string(65, 'z'),
         {63, 1, 64, 56},
         true,
         all},
        {"transfer pieces", big, {16384}, false, all},
        {"uneven pieces", big, {1, 4095, 65537, 16384, 7}, false, all},
        {"one write above the queue bound", big, {}, false, all},
        {"short inner writes", big.substr(0, 100000), {1000}, false, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto plainTarget = boost::make_shared<CollectingStream>();
        auto backgroundTarget = boost::make_shared<CollectingStream>();
        plainTarget->acceptAtMost = c.acceptAtMost;
        backgroundTarget->acceptAtMost = c.acceptAtMost;
        auto plain = velquor::HashOutputStream::createMd5HashStream(plainTarget);
        auto background = velquor::BackgroundMd5Stream::create(backgroundTarget);
        std::size_t at = 0;
        // Empty input skips the loop, so the "nothing" row compares digests without a single
        // write.
        for (std::size_t i = 0; at < c.input.size(); ++i)
        {
            // The sizes are taken in turn and start over at the end of the list; the last piece is
            // cut to what is left.
            const std::size_t piece =
                c.cuts.empty() ? c.input.size() : std::min(c.cuts[i % c.cuts.size()], c.input.size() - at);
            const unsigned size = static_cast<unsigned>(piece);
            ASSERT_EQ(plain->write(size, c.input.data() + at), background->write(size, c.input.data() + at));
            // Moves on by the whole piece even when the inner stream took less, so both streams
            // are offered the same bytes in the "short inner writes" row.
            at += piece;
            if (c.digestBetween)
            {
                ASSERT_EQ(hex(plain->hash()), hex(background->hash()));
            }
        }
        // Equal only if hash() covers everything written before it, including bytes that were
        // still queued when it was called.
        EXPECT_EQ(hex(plain->hash()), hex(background->hash()));
        plain->flush();
        background->flush();
        plain->close();
        background->close();
        EXPECT_EQ(plainTarget->content, backgroundTarget->content);
        EXPECT_EQ(plainTarget->flushes, backgroundTarget->flushes);
        EXPECT_EQ(plainTarget->closes, backgroundTarget->closes);
        // The digest goes on after it was read, as the plain one's does.
        put(*plain, "tail");
        // Four bytes stay under the smallest acceptAtMost of 300, so put() gets its full count in
        // every row.
        put(*background, "tail");
        EXPECT_EQ(hex(plain->hash()), hex(background->hash()));
    }
    auto alone = velquor::BackgroundMd5Stream::create(nullptr);
    EXPECT_EQ(5u, alone->write(5, "abcde"));
    EXPECT_EQ("ab56b4d92b40713acc5af89985d4b786", hex(alone->hash()));
}

// A refused write reaches the caller as from the plain stream, and a stream
// given up with bytes still queued ends without waiting for their digest.
TEST(BackgroundMd5Stream, PassesInnerFailuresOnAndEndsWithBytesQueued)
{
    TempDir dir;
    const std::string path = dir.file("no-such-folder/package.bin");
    auto plain =
        velquor::HashOutputStream::createMd5HashStream(boost::make_shared<velquor::FileStreamLazy>(path, 0));
    // The file is opened on the first write, so the failure arises there and must reach the thread
    // that called write(), not stay on the digest thread.
    auto background =
        velquor::BackgroundMd5Stream::create(boost::make_shared<velquor::FileStreamLazy>(path, 0));
    EXPECT_ANY_THROW(put(*plain, "x"));
    EXPECT_ANY_THROW(put(*background, "x"));

    // Eight halves make four times the queue bound, so the writes can't all be queued at once.
    const std::string block(velquor::BackgroundMd5Stream::kQueueLimit / 2, 'q');
    auto stream = velquor::BackgroundMd5Stream::create(nullptr);
    for (int i = 0; i < 8; ++i)
        put(*stream, block);
    // Drops the last reference while bytes may still be waiting. The test passes by getting past
    // this line.
    stream.reset();
}

TEST(Md5HashOutputStream, DigestsAFileWrittenFromAnOffset)
{
    TempDir dir;
    const std::string path = dir.file("resumed.bin");
    // The first ten bytes, "The quick ", are good and the rest is not. Opening at offset 10 must
    // cut "garbage" off before the remainder of the sentence is added.
    writeText(path, kQuickFox.substr(0, 10) + "garbage");
    {
        auto stream = velquor::HashOutputStream::createMd5HashStream(
            boost::make_shared<velquor::FileStreamLazy>(path, 10));
        put(*stream, kQuickFox.substr(10));
        stream->flush();
    }
    EXPECT_EQ(kQuickFox, readFile(path));
}

TEST(CheckedOutputStreamMD5, ComparesWithTheExpectedDigest)
{
    struct Case
    {
        const char* name;
        std::string expected;
        std::string body;
        bool matches;
    };
    const Case cases[] = {
        {"matching, lower case", kQuickFoxMd5, kQuickFox, true},
        {"matching, upper case", "9E107D9D372BB6826BD81D3542A419D6", kQuickFox, true},
        {"one byte different", kQuickFoxMd5, kQuickFox + ".", false},
        {"empty body", kEmptyMd5, "", true},
        {"empty body, other digest", kQuickFoxMd5, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto target = boost::make_shared<CollectingStream>();
        auto stream = velquor::CheckedOutputStream::createMd5CheckStream(target, c.expected);
        put(*stream, c.body);
        // A mismatch is a false result and not an exception, and the body has reached the target
        // either way.
        EXPECT_EQ(c.matches, stream->check());
        EXPECT_EQ(c.body, target->content);
    }

    std::array<unsigned char, 16> digest{};
    // This overload takes the digest as sixteen raw bytes instead of text. The ones given aren't
    // the digest of "abc", so the check fails.
    auto stream = velquor::CheckedOutputStream::createMd5CheckStream(nullptr, digest);
    EXPECT_EQ(3u, stream->write(3, "abc"));
    EXPECT_FALSE(stream->check());
}

TEST(CheckedOutputStreamMD5, HexDigestText)
{
    struct Case
    {
        const char* name;
        std::string hex;
        const char* error; // null: accepted
    };
    // An odd length is refused by the hex reader itself. An even one is converted first and
    // refused if it doesn't give 16 bytes: 30 characters make 15, 34 make 17 and an empty text
    // none. Only the length is checked, so characters that aren't hex are accepted.
    const Case cases[] = {
        {"31 characters", std::string(31, 'a'), "HexToBytes: invalid hex string"},
        {"30 characters", std::string(30, 'a'),
         "CheckedOutputStream::createMd5CheckStream: invalid hex string"},
        {"34 characters", std::string(34, 'a'),
         "CheckedOutputStream::createMd5CheckStream: invalid hex string"},
        {"empty", "", "CheckedOutputStream::createMd5CheckStream: invalid hex string"},
        {"32 characters, some not hex", "zz" + std::string(30, '0'), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            auto stream = velquor::CheckedOutputStream::createMd5CheckStream(nullptr, c.hex);
            EXPECT_EQ(nullptr, c.error);
            EXPECT_NE(stream, nullptr);
        }
        catch (const std::invalid_argument& e)
        {
            ASSERT_NE(nullptr, c.error) << e.what();
            EXPECT_STREQ(c.error, e.what());
        }
    }

    // Pairs read the way strtol reads them: "zz" is 0, "4g" is 4, " 9" is 9.
    // Spelt so, the MD5 of the empty input is d41d8cd98f 00 b2 04 e980 09 98ecf8427e.
    auto odd =
        velquor::CheckedOutputStream::createMd5CheckStream(nullptr, "d41d8cd98fzzb24ge980 998ecf8427e");
    // Nothing was written, so the check compares with the digest of the empty message.
    EXPECT_TRUE(odd->check());
}

} // namespace
