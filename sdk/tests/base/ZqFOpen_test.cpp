/*
 * Opens, reads and writes real files in temporary folders to pin down how the file helpers report
 * success and failure. Most tests create their input with writeBytes, reopen it through the
 * function under test and compare the bytes read back. Failures take different forms: a null
 * handle for a file that cannot be opened, false for a failed write, and an exception for a null
 * mode or an empty block.
 */
#include "velquor/ZqFOpen.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "LogTestSupport.h"
#include "velquor/ZqString.h"

namespace velquor
{
namespace
{

// The term i * 7 alone repeats every 256 bytes and so would look the same in every 16384-byte
// chunk. Adding i / 251 breaks that: byte 0 is 0 and byte 16384 is 65, so a repeated or swapped
// chunk shows up in the comparison.
std::vector<unsigned char> patternBytes(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

// Tests read the file right after this call, so they rely on the handle flushing and closing it at
// the end of this scope. A failed ASSERT here returns from the helper only, and the calling test
// goes on.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    zq_file_ptr file = zq_fopen(path, "wb");
    ASSERT_TRUE(file);
    // An empty vector may have a null data pointer; opening with "wb" has already created the
    // empty file.
    if (!bytes.empty())
    {
        ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file.get()));
    }
}

TEST(ZqFOpen, MissingFileGivesNullHandle)
{
    test::TempDir dir;
    zq_file_ptr file = zq_fopen(dir.file("missing.txt"), "r");
    EXPECT_FALSE(file);
    EXPECT_EQ(nullptr, file.get());
    zq_file_ptr wide = zq_fopen(utf8_to_wstring(dir.file("missing.txt")), L"r");
    EXPECT_FALSE(wide);
}

TEST(ZqFOpen, NullModeIsRefused)
{
    // A null mode throws, unlike a missing file, which gives a null handle.
    EXPECT_THROW(zq_fopen(std::string("x"), nullptr), std::logic_error);
    EXPECT_THROW(zq_fopen(std::wstring(L"x"), nullptr), std::logic_error);
}

TEST(ZqFOpen, NonAsciiNamesOpenTheSameFileThroughBothOverloads)
{
    const char* const names[] = {
        "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log", // Cyrillic
        "photo \xF0\x9F\x98\x80.jpg",                           // emoji: a surrogate pair in UTF-16
    };
    test::TempDir dir;
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        writeBytes(path, {'o', 'k'});
        EXPECT_TRUE(boost::filesystem::exists(dir.path() / name));

        // In UTF-16 form the emoji is two units, D83D and DE00, so the wide overload has to join
        // them to reach the name that was created from UTF-8.
        zq_file_ptr wide = zq_fopen(utf8_to_utf16(path), L"rb");
        ASSERT_TRUE(wide);
        EXPECT_EQ((std::vector<unsigned char>{'o', 'k'}), readWholeFile(wide.get()));
    }
}

TEST(ZqFOpen, MalformedUtf8InPathIsSkipped)
{
    test::TempDir dir;
    // The literal is split because c and d are hex digits and would otherwise become part of the
    // \xFF escape.
    writeBytes(dir.file("ab\xFF"
                        "cd.txt"),
               {'x'});
    EXPECT_EQ(std::vector<std::string>{"abcd.txt"}, dir.entries());
}

// Only a regular file (or a link to one) opens; every other kind is refused
// by its kind, a FIFO without a writer too, at once and with its reason.
TEST(ZqFOpenRegular, OpensRegularFilesOnlyAndSaysWhyNot)
{
    test::TempDir dir;
    writeBytes(dir.file("photo.jpg"), {'o', 'k'});
    ASSERT_EQ(0, ::symlink(dir.file("photo.jpg").c_str(), dir.file("link.jpg").c_str()));
    // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.jpg").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(dir.file("folder.jpg").c_str(), 0700));
    const struct
    {
        std::string path;
        bool opens;
        const char* reason;
    } cases[] = {
        {dir.file("photo.jpg"), true, ""},
        {dir.file("link.jpg"), true, ""},
        {dir.file("fifo.jpg"), false, "not a regular file (a FIFO)"},
        {dir.file("folder.jpg"), false, "not a regular file (a folder)"},
        {"/dev/null", false, "not a regular file (a device)"},
        {dir.file("missing.jpg"), false, "No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string reason;
        const zq_file_ptr file = zq_fopen_regular(c.path, &reason);
        ASSERT_EQ(c.opens, !!file);
        // On success the reason must be left empty, which the first two rows check.
        EXPECT_EQ(c.reason, reason);
        if (file)
        {
            EXPECT_EQ((std::vector<unsigned char>{'o', 'k'}), readWholeFile(file.get()));
        }
    }
}

TEST(ReadWholeFile, ReturnsEverythingAroundTheChunkSize)
{
    // The sizes cover no data, a single byte, one byte either side of a full 16384-byte chunk,
    // exactly one chunk, and three chunks with a short tail.
    const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 3 * 16384 + 5};
    test::TempDir dir;
    for (std::size_t size : sizes)
    {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> bytes = patternBytes(size);
        // Mode "wb" truncates, so the same name can serve every size.
        writeBytes(dir.file("data.bin"), bytes);
        zq_file_ptr file = zq_fopen(dir.file("data.bin"), "rb");
        ASSERT_TRUE(file);
        EXPECT_EQ(bytes, readWholeFile(file.get()));
    }
}

TEST(ReadWholeFile, ReturnsOnlyWhatFollowsTheCurrentPosition)
{
    test::TempDir dir;
    const std::vector<unsigned char> bytes = patternBytes(20000);
    writeBytes(dir.file("data.bin"), bytes);
    zq_file_ptr file = zq_fopen(dir.file("data.bin"), "rb");
    ASSERT_TRUE(file);
    unsigned char head[100];
    ASSERT_EQ(sizeof head, std::fread(head, 1, sizeof head, file.get()));
    // Of the 20000 bytes, 100 were consumed by fread, so 19900 are expected.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 100, bytes.end()), readWholeFile(file.get()));
}

TEST(ReadWholeFile, NullFileGivesNothing)
{
    EXPECT_TRUE(readWholeFile(nullptr).empty());
}

TEST(ReadWholeFile, StopsOnReadError)
{
    // A write-only file never reaches its end; the read error must end the loop.
    test::TempDir dir;
    writeBytes(dir.file("data.bin"), patternBytes(10));
    // Append mode does not allow reading. The file holds ten bytes, so an empty result comes from
    // the error and not from an empty file.
    zq_file_ptr file = zq_fopen(dir.file("data.bin"), "ab");
    ASSERT_TRUE(file);
    EXPECT_TRUE(readWholeFile(file.get()).empty());
    EXPECT_TRUE(std::ferror(file.get()));
}

TEST(WriteFile, WritesWholeBlockAtCurrentPosition)
{
    test::TempDir dir;
    {
        // The inner scope closes the file, so that buffered bytes are on disk before the content
        // is compared.
        zq_file_ptr file = zq_fopen(dir.file("out.bin"), "wb");
        ASSERT_TRUE(file);
        ASSERT_EQ(3u, std::fwrite("abc", 1, 3, file.get()));
        EXPECT_TRUE(writeFile({'d', 'e'}, file.get()));
    }
    EXPECT_EQ("abcde", test::readFile(dir.file("out.bin")));
}

TEST(WriteFile, FailuresAndEdgeCases)
{
    test::TempDir dir;
    EXPECT_FALSE(writeFile({'x'}, nullptr));

    writeBytes(dir.file("in.bin"), {'k'});
    zq_file_ptr readOnly = zq_fopen(dir.file("in.bin"), "rb");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(writeFile({'x', 'y'}, readOnly.get()));

    {
        zq_file_ptr file = zq_fopen(dir.file("empty.bin"), "wb");
        ASSERT_TRUE(file);
        // An empty block throws instead of returning true or false, so callers have to check for
        // it first.
        EXPECT_THROW(writeFile({}, file.get()), std::out_of_range);
    }
    // The refused writes must leave no trace: one file stays empty and the other keeps its single
    // byte.
    EXPECT_EQ("", test::readFile(dir.file("empty.bin")));
    EXPECT_EQ("k", test::readFile(dir.file("in.bin")));
}

} // namespace
} // namespace velquor
