// The update package extractors on archives made at test time with the
// system's tools, compared with what bsdtar extracts from the same files.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <velquor/testkit/TestUtils.h>
#include <velquor/update/StringConverter.h>
#include <velquor/update/lzma.h>
#include <velquor/update/unzip.h>

namespace fs = boost::filesystem;
using velquor::testkit::runCommand;
using velquor::testkit::TempDir;

namespace
{

// The parameter of both suites. It picks the packing tool and the extractor, and as the two
// extractors number their failures differently, tests that check a code branch on it.
enum class Format
{
    SevenZip,
    Zip
};

std::string formatName(Format format)
{
    return format == Format::SevenZip ? "7z" : "zip";
}

// One recorder for both delegate kinds; interrupts once `stopAfter`
// progress reports arrived.
struct Recorder : velquor::lzmacxx::DecodeDelegate, velquor::minizipcxx::UnzipDelegate
{
    std::vector<double> progress;
    std::vector<std::string> messages;
    // The default, the largest size_t, never interrupts. With 3, the checks say no after two
    // reports and yes from the third on.
    size_t stopAfter = size_t(-1);

    void decodeProgress(double percent) override { progress.push_back(percent); }
    bool decodeCheckInterrupt() override { return progress.size() >= stopAfter; }
    void decodeErrorMessage(const std::string& message) override { messages.push_back(message); }
    void unzipProgress(double percent) override { progress.push_back(percent); }
    bool unzipCheckInterrupt() override { return progress.size() >= stopAfter; }
    void unzipErrorMessage(const std::string& message) override { messages.push_back(message); }

    // Returns the extractor's own code. 0 is success for both formats; the other values mean
    // different things in each.
    int extract(Format format, const std::string& archive, const std::string& folder,
                std::uint64_t maxUnpacked = velquor::update::kMaxUnpackedBytes)
    {
        return format == Format::SevenZip
                   ? velquor::lzmacxx::Decoder::start(*this, archive, folder, maxUnpacked)
                   : velquor::minizipcxx::Unzip::start(*this, archive, folder, maxUnpacked);
    }
};

// The ASSERT_EQ ends only this helper: a tool that fails marks the calling test as failed, but the
// test goes on.
void run(const std::vector<std::string>& argv, const std::string& cwd = std::string())
{
    std::vector<std::string> full = argv;
    if (!cwd.empty())
        full = [&]
        {
            // env changes the folder in the child only, so the test process keeps its own, and the
            // arguments stay separate words that no shell splits.
            std::vector<std::string> shell{"/usr/bin/env", "-C", cwd};
            shell.insert(shell.end(), argv.begin(), argv.end());
            return shell;
        }();
    // Packing a gibibyte for a bomb takes well over half a minute on a
    // loaded machine; the bound only ends a tool that hangs.
    const auto result = runCommand(full, std::chrono::minutes(10));
    ASSERT_EQ(result.exitCode, 0) << argv[0] << (result.timedOut ? " timed out: " : ": ") << result.err;
}

// The same seed gives the same bytes, and random bytes hardly compress. The mode is set by chmod
// after writing, so the umask does not alter it.
void writeBytes(const fs::path& path, size_t size, unsigned seed, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = char(random());
    velquor::testkit::writeFile(path.string(), bytes);
    ::chmod(path.c_str(), mode);
}

// Relative path -> (mode, bytes) for every file and folder below root.
std::map<std::string, std::pair<unsigned, std::string>> snapshot(const fs::path& root)
{
    // lstat describes a link itself and does not follow it. The mask 07777 keeps the permission,
    // set-id and sticky bits and drops the file type; whatever is no regular file gets an empty
    // string for its bytes.
    std::map<std::string, std::pair<unsigned, std::string>> tree;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    {
        struct stat st
        {
        };
        ::lstat(it->path().c_str(), &st);
        // Keys relative to the root let trees in different folders be compared entry by entry.
        const auto relative = it->path().lexically_relative(root).string();
        const bool file = S_ISREG(st.st_mode);
        tree[relative] = {unsigned(st.st_mode & 07777),
                          file ? velquor::testkit::readFile(it->path().string()) : std::string()};
    }
    return tree;
}

// Archives every entry below source (names relative to it) into archive.
void pack(Format format, const fs::path& source, const fs::path& archive)
{
    // The tools run inside source, so archive must be an absolute path; a relative one would be
    // looked up there.
    if (format == Format::SevenZip)
        run({"7zz", "a", "-bd", "-y", archive.string(), "."}, source.string());
    else
        run({"zip", "-q", "-r", "-X", "-y", archive.string(), "."}, source.string());
}

// Archives one file of the given content under an arbitrary entry name.
void packAs(Format format, const fs::path& work, const std::string& entryName, const fs::path& archive,
            bool asLink = false)
{
    // The file on disk is always "entry", and bsdtar renames it while packing. Names such as
    // "../escaped" thus exist only inside the archive and never touch the disk here.
    const auto file = work / "entry";
    if (asLink)
        fs::create_symlink("/etc", file);
    else
        velquor::testkit::writeFile(file.string(), "payload");
    // -P keeps "..", "/" and the like; -s renames the entry.
    run({"bsdtar", "-c", "-P", "--format", format == Format::SevenZip ? "7zip" : "zip", "-s",
         "|^entry$|" + entryName + "|", "-f", archive.string(), "entry"},
        work.string());
    // Removes the link itself and not the /etc it points to.
    fs::remove(file);
}

class PackageExtraction : public ::testing::TestWithParam<Format>
{
protected:
    // Declared before root, which is initialised from its path; members are set up in this order.
    TempDir temp{"velquor-extract"};
    fs::path root{temp.path()};
};

std::string paramName(const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::SevenZip ? "SevenZip" : "Zip";
}

// The tree, its bytes and unix modes come out as bsdtar gives them; the
// progress follows the entry count.
TEST_P(PackageExtraction, TreeEqualsBsdtar)
{
    // The four files differ in mode and cover an executable, a larger file, an empty one and a
    // name outside ASCII.
    const auto source = root / "source";
    writeBytes(source / "app" / "app", 70000, 1, 0755);
    writeBytes(source / "app" / "lib" / "libx.so", 300000, 2, 0644);
    writeBytes(source / "app" / "share" / "notes.txt", 0, 3, 0600);
    writeBytes(source / "app" / "share" / "Ünïcødé name.txt", 17, 4, 0640);
    const auto archive = root / ("package." + formatName(GetParam()));
    pack(GetParam(), source, archive);

    Recorder recorder;
    const auto ours = root / "ours";
    fs::create_directory(ours);
    ASSERT_EQ(recorder.extract(GetParam(), archive.string(), ours.string()), 0)
        << (recorder.messages.empty() ? std::string() : recorder.messages[0]);

    const auto theirs = root / "theirs";
    fs::create_directory(theirs);
    // With -p bsdtar restores the modes as archived, without applying the umask, so they can serve
    // as the expected ones.
    run({"bsdtar", "-x", "-p", "-f", archive.string(), "-C", theirs.string()});

    auto expected = snapshot(theirs);
    auto actual = snapshot(ours);
    // With equal counts, finding each expected name in our tree also proves that it holds nothing
    // extra.
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [name, entry] : expected)
    {
        ASSERT_EQ(actual.count(name), 1u) << name;
        EXPECT_EQ(actual[name].second, entry.second) << name;
        EXPECT_EQ(actual[name].first, entry.first) << name;
    }

    // Entries: the archive's own count (7zz stores folders too).
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_DOUBLE_EQ(recorder.progress.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
    // The formats count differently: for three entries, zip's first and third reports are 0 and
    // 66.7, while 7z gives 33.3, 66.7 and 100, as the interrupt test below expects.
    if (GetParam() == Format::Zip)
        EXPECT_DOUBLE_EQ(recorder.progress.front(), 0.0);
    else
        EXPECT_GT(recorder.progress.front(), 0.0);
}

// Names that leave the folder, links, and names too long to read whole are
// refused with result 3 before anything is written outside.
TEST_P(PackageExtraction, UnsafeEntriesAreRefused)
{
    // 300 + 1 + 300 + 1 + 300 + 1 + 200 = 1103 bytes, over the zip reader's 1024.
    const std::string longName = std::string(300, 'd') + "/" + std::string(300, 'e') + "/" +
                                 std::string(300, 'f') + "/" + std::string(200, 'g');
    struct Case
    {
        std::string entry;
        bool link;
        std::string escape; // what must not appear, relative to the work folder
    };
    // The names pass through bsdtar's -s, where a backslash is an escape: the literal
    // "..\\\\escaped" holds two backslashes, and one arrives in the archive. A "|" would end the
    // replacement and cannot be used.
    const std::vector<Case> cases{
        {"../escaped", false, "escaped"},
        {"a/../../escaped", false, "escaped"},
        {"..\\\\escaped", false, "escaped"},
        {root.string() + "/absolute", false, "absolute"},
        {"C:escaped", false, ""},
        {"tools", true, ""},
        {longName, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry.substr(0, 40));
        // The 1024-byte limit is the zip reader's own.
        if (c.entry == longName && GetParam() == Format::SevenZip)
            continue;
        const auto work = root / "work";
        // Starts each case from nothing, so a file that escaped in one case cannot be mistaken for
        // the next one's.
        fs::remove_all(work);
        fs::create_directories(work / "folder");
        const auto archive = work / ("bad." + formatName(GetParam()));
        packAs(GetParam(), work, c.entry, archive, c.link);

        Recorder recorder;
        EXPECT_EQ(recorder.extract(GetParam(), archive.string(), (work / "folder").string()), 3);
        ASSERT_EQ(recorder.messages.size(), 1u);
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the text.
        EXPECT_EQ(recorder.messages[0].rfind("unsafe entry name '", 0), 0u) << recorder.messages[0];
        if (!c.escape.empty())
        {
            // From work/folder, "../escaped" and "a/../../escaped" both lead to work/escaped,
            // while the absolute name leads to root/absolute, so both places are looked at.
            EXPECT_FALSE(fs::exists(work / c.escape));
            EXPECT_FALSE(fs::exists(root / c.escape));
        }
        // The only check on disk for cases without an escape path: the link, the drive letter and
        // the overlong name must leave nothing inside the folder either.
        EXPECT_TRUE(fs::is_empty(work / "folder"));
    }
}

// An interrupt asked for at the last entry still stops the run.
TEST_P(PackageExtraction, InterruptAtTheLastEntry)
{
    const auto source = root / "source";
    for (int i = 0; i < 3; ++i)
        writeBytes(source / ("f" + std::to_string(i)), 1000, unsigned(i));
    const auto archive = root / ("three." + formatName(GetParam()));
    // The files are named one by one instead of as ".", so no folder entry can add to the count
    // and shift the percentages.
    if (GetParam() == Format::SevenZip)
        run({"7zz", "a", "-bd", "-y", archive.string(), "f0", "f1", "f2"}, source.string());
    else
        run({"zip", "-q", archive.string(), "f0", "f1", "f2"}, source.string());

    Recorder recorder;
    // The third report is the one for the last entry in both formats: 7z gives it at 100, zip at
    // 66.7. Exactly three reports therefore show that the run stopped there.
    recorder.stopAfter = 3;
    const auto out = root / "out";
    fs::create_directory(out);
    const int result = recorder.extract(GetParam(), archive.string(), out.string());
    if (GetParam() == Format::SevenZip)
    {
        EXPECT_EQ(result, 1);
        ASSERT_EQ(recorder.progress.size(), 3u);
        EXPECT_NEAR(recorder.progress[0], 33.3, 0.1);
        EXPECT_NEAR(recorder.progress[1], 66.7, 0.1);
        EXPECT_DOUBLE_EQ(recorder.progress[2], 100.0);
    }
    else
    {
        EXPECT_EQ(result, 5);
        ASSERT_EQ(recorder.progress.size(), 3u);
        EXPECT_DOUBLE_EQ(recorder.progress[0], 0.0);
        EXPECT_NEAR(recorder.progress[2], 66.7, 0.1);
    }
    // An interrupt is not an error: the code alone tells of it, and no message is sent.
    EXPECT_TRUE(recorder.messages.empty());
}

// What is no archive of the format gives the format's "not opened" result.
TEST_P(PackageExtraction, NonArchives)
{
    // make puts the input at the given path, or leaves the path unused, as the "missing" case
    // does.
    struct Case
    {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"random bytes", [](const fs::path& p) { writeBytes(p, 5000, 9); }},
        {"empty file", [](const fs::path& p) { velquor::testkit::writeFile(p.string(), ""); }},
        {"text", [](const fs::path& p) { velquor::testkit::writeFile(p.string(), "<rss></rss>\n"); }},
        {"missing", [](const fs::path&) {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // c refers into the vector, so the difference is its index and the inputs are named
        // input-0 to input-3.
        const auto file = root / ("input-" + std::to_string(&c - cases.data()));
        c.make(file);
        const auto out = root / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        Recorder recorder;
        const int result = recorder.extract(GetParam(), file.string(), out.string());
        if (GetParam() == Format::SevenZip)
        {
            EXPECT_EQ(result, 2);
            ASSERT_EQ(recorder.messages.size(), 1u);
            // A missing file and one that is no archive may fail at different steps, so the name
            // of either step is accepted.
            const bool named = recorder.messages[0].find("InFile_Open") != std::string::npos ||
                               recorder.messages[0].find("SzArEx_Open") != std::string::npos;
            EXPECT_TRUE(named) << recorder.messages[0];
        }
        else
        {
            EXPECT_EQ(result, 4);
            // Unlike 7z, zip sends no message here, so the result is all that tells a caller what
            // happened.
            EXPECT_TRUE(recorder.messages.empty());
        }
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// A write the file-size limit cuts short is a failure, not a short file.
TEST_P(PackageExtraction, FileSizeLimitFailsTheWrite)
{
    const auto source = root / "source";
    // Packed before the limit is lowered: child processes inherit it, and an archive of 1 MiB of
    // random bytes is itself far over 64 KiB.
    writeBytes(source / "big", 1 << 20, 5);
    const auto archive = root / ("big." + formatName(GetParam()));
    pack(GetParam(), source, archive);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the extractor can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit goes down. The hard one stays, so the saved value can be put back
    // without privileges.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // No ASSERT belongs between here and the restore below: returning early would leave the rest
    // of the process under the limit.
    Recorder recorder;
    const auto out = root / "out";
    fs::create_directory(out);
    const int result = recorder.extract(GetParam(), archive.string(), out.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    if (GetParam() == Format::SevenZip)
    {
        EXPECT_EQ(result, 3);
        EXPECT_EQ(recorder.messages, std::vector<std::string>{"Write file error, line 195"});
    }
    else
    {
        EXPECT_EQ(result, 6);
        EXPECT_EQ(recorder.messages, std::vector<std::string>{"error in writing extracted file"});
    }
}

// Runs each test of the suite once per format, under names such as
// Formats/PackageExtraction.NonArchives/Zip.
INSTANTIATE_TEST_SUITE_P(Formats, PackageExtraction, ::testing::Values(Format::SevenZip, Format::Zip),
                         paramName);

// Packages that unpack to far more than they weigh. The limit is a
// parameter here; the update manager extracts with the default of 4 GiB
// (or the target's free space less 100 MiB).
class UnpackBomb : public ::testing::TestWithParam<Format>
{
protected:
    TempDir temp{"velquor-bomb"};
    const fs::path root{temp.path()};
};

// 128 MiB of zeros behind a small first file against a 64 MiB limit: about
// 128 KiB as zip, 30 KiB as 7z. Refused from the declared sizes, before the
// first byte is written.
TEST_P(UnpackBomb, DeclaredTotalOverTheLimitIsRefusedBeforeWriting)
{
    const auto archive = root / ("bomb." + formatName(GetParam()));
    // Both branches pack 128 × 1 MiB = 134217728 zero bytes without a file of that size on disk.
    // The zip's small first entry would be left in the output if the sizes were checked only on
    // reaching the large one.
    if (GetParam() == Format::Zip)
        run({"python3", "-c",
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    z.writestr('tandrel/readme.txt', 'first')\n"
             "    with z.open('tandrel/zeros', 'w', force_zip64=True) as f:\n"
             "        block = bytes(1 << 20)\n"
             "        for _ in range(128):\n"
             "            f.write(block)\n",
             archive.string()});
    else
        run({"sh", "-c",
             "head -c 134217728 /dev/zero | 7zz a -bd -y -mx=1 -sitandrel/zeros \"$0\" >/dev/null",
             archive.string()});
    // Holds the premise: under 256 KiB packed, the content is more than 512 times the archive's
    // size.
    ASSERT_LT(fs::file_size(archive), std::uintmax_t(256) << 10);

    Recorder recorder;
    const auto out = root / "out";
    fs::create_directory(out);
    const int result = recorder.extract(GetParam(), archive.string(), out.string(), std::uint64_t(64) << 20);
    // FileSizeLimitFailsTheWrite expects the same codes for a failed write, so it is the message
    // that tells this refusal apart.
    EXPECT_EQ(result, GetParam() == Format::SevenZip ? 3 : 6);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].rfind("package unpacks to more than ", 0), 0u) << recorder.messages[0];
    EXPECT_TRUE(fs::is_empty(out));
}

// The limit is exact: the declared total may reach it, never pass it.
TEST_P(UnpackBomb, TotalAtTheLimitPassesOneByteLessIsRefused)
{
    const auto source = root / "source";
    writeBytes(source / "a", 300000, 1);
    writeBytes(source / "b" / "c", 200000, 2);
    const auto archive = root / ("two." + formatName(GetParam()));
    pack(GetParam(), source, archive);
    // The two files declare 300000 + 200000 = 500000 bytes and folders add nothing, so the first
    // limit is met exactly and the second is passed by one byte.
    for (const std::uint64_t limit : {std::uint64_t(500000), std::uint64_t(499999)})
    {
        SCOPED_TRACE(limit);
        Recorder recorder;
        const auto out = root / ("out" + std::to_string(limit));
        fs::create_directory(out);
        const int result = recorder.extract(GetParam(), archive.string(), out.string(), limit);
        if (limit == 500000)
        {
            EXPECT_EQ(result, 0) << (recorder.messages.empty() ? "" : recorder.messages[0]);
            EXPECT_EQ(fs::file_size(out / "b" / "c"), 200000u);
        }
        else
        {
            // Any failure will do here; the test above pins down the code for each format.
            EXPECT_NE(result, 0);
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackBomb, ::testing::Values(Format::SevenZip, Format::Zip), paramName);

// Zip entries from other systems: the DOS read-only bit, folders the archive
// does not list, and a damaged entry.
TEST(PackageExtractionZip, ReadOnlyBitUnlistedFoldersAndDamage)
{
    TempDir temp{"velquor-unzip"};
    const fs::path root(temp.path());
    const auto archive = root / "dos.zip";
    // Made as on Windows: no unix modes, attributes in the low byte.
    run({"python3", "-c",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
         "for name, attr in (('deep/er/locked.txt', 1), ('deep/open.txt', 0)):\n"
         "    i = zipfile.ZipInfo(name); i.create_system = 0; i.external_attr = attr\n"
         "    z.writestr(i, name)\n"
         "z.close()\n",
         archive.string()});
    Recorder recorder;
    const auto out = root / "out";
    fs::create_directory(out);
    ASSERT_EQ(recorder.extract(Format::Zip, archive.string(), out.string()), 0);
    // Each entry's content is its own name, so this also shows that the bytes went to the right
    // file. Neither "deep" nor "deep/er" is an entry, so the extractor has to create both.
    EXPECT_EQ(velquor::testkit::readFile((out / "deep/er/locked.txt").string()), "deep/er/locked.txt");
    // Attribute 1 is the DOS read-only bit and is expected to give 0440; attribute 0 gives 0660.
    // The mask leaves only the nine permission bits.
    EXPECT_EQ(fs::status(out / "deep/er/locked.txt").permissions() & fs::all_all, fs::perms(0440));
    EXPECT_EQ(fs::status(out / "deep/open.txt").permissions() & fs::all_all, fs::perms(0660));

    // A stored entry whose bytes changed after packing fails its CRC.
    const auto source = root / "source";
    fs::create_directories(source);
    velquor::testkit::writeFile((source / "f").string(), std::string(4000, 'x'));
    const auto damaged = root / "damaged.zip";
    // -0 stores the bytes uncompressed, so a changed one breaks no compressed stream and only the
    // checksum can reveal it.
    run({"zip", "-q", "-0", damaged.string(), "f"}, source.string());
    {
        // in together with out keeps the existing bytes; out alone would empty the file.
        std::fstream file(damaged.string(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 100 lies behind the short local header and well inside the 4000 stored bytes, so
        // the archive's structure stays intact.
        file.seekp(100);
        file.put('y');
    }
    Recorder damage;
    const auto out2 = root / "out2";
    fs::create_directory(out2);
    EXPECT_EQ(damage.extract(Format::Zip, damaged.string(), out2.string()), 2);
    ASSERT_EQ(damage.messages.size(), 1u);
    // minizip compares the checksum when the entry is closed, after its bytes have been read,
    // which is why the message names that call.
    EXPECT_NE(damage.messages[0].find("unzCloseCurrentFile"), std::string::npos) << damage.messages[0];
}

TEST(PackageExtractionNames, Utf8ToUtf16)
{
    struct Case
    {
        const char* text;
        std::vector<wchar_t> units;
    };
    // The four-byte case is U+1F600: less 0x10000 that leaves 0xF600, whose upper bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00. Literals are split after a hex escape
    // because a following "b" would be read as another hex digit.
    const std::vector<Case> cases{
        {"", {}},
        {"abc", {L'a', L'b', L'c'}},
        {"\xC3\xBC", {0x00FC}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        // Invalid sequences are dropped: stray continuation, overlong,
        // encoded surrogate, cut sequence.
        {"a\x80"
         "b",
         {L'a', L'b'}},
        {"\xC0\xAF"
         "x",
         {L'x'}},
        {"\xED\xA0\x80"
         "y",
         {L'y'}},
        {"z\xE2\x82", {L'z'}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The size counts the closing zero, so even an empty text needs 1.
        EXPECT_EQ(GetWStringSize(c.text), int(c.units.size()) + 1);
        // The buffer is exactly large enough, and the "#" filling shows up any unit that was not
        // written.
        std::vector<wchar_t> buffer(c.units.size() + 1, L'#');
        ASSERT_EQ(ConvertToWString(c.text, buffer.data(), unsigned(buffer.size())), 1);
        EXPECT_EQ(std::vector<wchar_t>(buffer.begin(), buffer.end() - 1), c.units);
        EXPECT_EQ(buffer.back(), 0);
        // An empty text is left out, as a buffer one unit short would have no first element to
        // look at.
        if (!c.units.empty())
        {
            std::vector<wchar_t> small(c.units.size(), L'#');
            // One unit short, with no room for the closing zero: the call must return 0 and leave
            // the first unit as it was, not cut the text.
            EXPECT_EQ(ConvertToWString(c.text, small.data(), unsigned(small.size())), 0);
            EXPECT_EQ(small[0], L'#');
        }
    }
}

} // namespace
