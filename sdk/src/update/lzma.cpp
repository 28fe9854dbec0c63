/*
 * Unpacks a 7z archive into a folder through libarchive, in two passes. The first reads the
 * headers to count the entries and add up their declared sizes; the archive is then opened again,
 * as the reader only moves forward, and each entry is checked, created and written. Failures go to
 * the delegate as a message and back as a number: 2 for the archive, 3 for names, files and the
 * size limit, 4 for memory, 5 for other exceptions. An interrupt gives 1 without a message. What
 * has been extracted by then stays in place.
 */
#include "velquor/update/lzma.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include "EntryPath.h"

namespace velquor
{
namespace lzmacxx
{

using update::relativeEntryPath;

namespace
{

// Serves both as the block size for reading the archive and as the size of the data buffer.
const size_t kChunk = 8192;

struct ArchiveCloser
{
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Closes on early returns. Whoever closes fd itself must set it to -1, or it would be closed
// twice.
struct FdCloser
{
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

ArchivePtr openArchive(const std::string& path, int& code)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        throw std::bad_alloc();
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), kChunk) != ARCHIVE_OK)
    {
        // Read before returning, because the reader that holds the error is freed on the way out.
        code = archive_errno(a.get());
        return ArchivePtr();
    }
    return a;
}

std::string openError(int code)
{
    return (boost::format("Error %1% while openning archive and reading headers in SzArEx_Open") % code)
        .str();
}

// The first pass reads headers only: the reader skips the data of an
// undecoded block without decoding it.
// The sizes the headers declare go into the budget.
bool countEntries(const std::string& path, size_t& count, int& code, update::Budget& budget)
{
    count = 0;
    code = 0;
    auto a = openArchive(path, code);
    if (!a)
        return false;
    archive_entry* entry = nullptr;
    int r;
    // A warning still delivers a usable header. extractAll accepts the same two codes, so both
    // passes count alike.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN)
    {
        ++count;
        // A negative size would turn into a huge unsigned one. The result of declare is not needed
        // here, since an overrun sticks in the budget and start asks for it afterwards.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            budget.declare(std::uint64_t(archive_entry_size(entry)));
    }
    // On failure, count tells start how far the pass came: 0 means that not even one header was
    // read.
    code = archive_errno(a.get());
    return r == ARCHIVE_EOF;
}

// From the wide form, which the reader fills from the archive's UTF-16
// whatever the process locale is; unpaired surrogates are dropped.
std::string entryName(archive_entry* entry)
{
    std::string name;
    const wchar_t* wide = archive_entry_pathname_w(entry);
    if (!wide)
    {
        // With neither form present the name is empty, which relativeEntryPath refuses.
        const char* utf8 = archive_entry_pathname_utf8(entry);
        return utf8 ? utf8 : std::string();
    }
    for (; *wide; ++wide)
    {
        const auto c = static_cast<std::uint32_t>(*wide);
        if (c < 0x80)
            name += char(c);
        else if (c < 0x800)
        {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            name += char(0xC0 | (c >> 6));
            name += char(0x80 | (c & 0x3F));
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        else if (c < 0x10000)
        {
            name += char(0xE0 | (c >> 12));
            name += char(0x80 | ((c >> 6) & 0x3F));
            name += char(0x80 | (c & 0x3F));
        }
        else if (c <= 0x10FFFF)
        {
            name += char(0xF0 | (c >> 18));
            name += char(0x80 | ((c >> 12) & 0x3F));
            name += char(0x80 | ((c >> 6) & 0x3F));
            name += char(0x80 | (c & 0x3F));
        }
    }
    return name;
}

// Like the helpers below, reports to the delegate and returns the result, so that a caller can
// report and leave in one statement.
int unsafe(DecodeDelegate& delegate, const std::string& name)
{
    delegate.decodeErrorMessage((boost::format("unsafe entry name '%1%'") % name).str());
    return 3;
}

int writeError(DecodeDelegate& delegate)
{
    delegate.decodeErrorMessage((boost::format("Write file error, line %1%") % 195).str());
    return 3;
}

int extractError(DecodeDelegate& delegate, archive* a)
{
    delegate.decodeErrorMessage(
        (boost::format("Error %1% while extracting in SzArEx_Extract") % archive_errno(a)).str());
    return 2;
}

int tooLarge(DecodeDelegate& delegate, const update::Budget& budget)
{
    delegate.decodeErrorMessage(budget.refusal());
    return 3;
}

// count must come from a pass over the same archive and be above zero. If the archive ends sooner,
// the missing header is reported as an extraction error.
int extractAll(DecodeDelegate& delegate, archive* a, update::Folder& folder, size_t count,
               update::Budget& budget)
{
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
    if (!buffer)
    {
        delegate.decodeErrorMessage((boost::format("Error alloc memory in SzAlloc, line %1%") % 146).str());
        return 4;
    }
    archive_entry* entry = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        const int r = archive_read_next_header(a, &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return extractError(delegate, a);
        const std::string name = entryName(entry);
        boost::filesystem::path relative;
        const mode_t type = archive_entry_filetype(entry);
        // Only plain files and folders are made. A hard link is tested apart, because its entry
        // can carry the type of a plain file.
        if (!relativeEntryPath(name, relative) || (type != AE_IFREG && type != AE_IFDIR) ||
            archive_entry_hardlink(entry) != nullptr)
            return unsafe(delegate, name);
        const auto target = folder.root() / relative;
        // Keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
        const mode_t mode = archive_entry_perm(entry) & 0777;
        try
        {
            // prepareParent makes everything above the last component. For a folder "." is
            // appended, so out/a/. has the parent out/a and the folder itself is made.
            if (!folder.prepareParent(type == AE_IFDIR ? target / "." : target))
                return unsafe(delegate, name);
        }
        catch (const boost::filesystem::filesystem_error& e)
        {
            delegate.decodeErrorMessage(e.what());
            return 3;
        }
        if (type == AE_IFDIR)
        {
            // The owner keeps the right to fill it.
            if (::chmod(target.c_str(), mode | 0700) != 0)
                return writeError(delegate);
        }
        else
        {
            FdCloser file;
            file.fd = update::openTarget(target);
            if (file.fd < 0)
                return writeError(delegate);
            for (;;)
            {
                const la_ssize_t n = archive_read_data(a, buffer.get(), kChunk);
                if (n < 0)
                    return extractError(delegate, a);
                if (n == 0)
                    break;
                // Counts the bytes really decoded, since the sizes in the headers may be missing
                // or too low, and does so before they reach the disk.
                if (!budget.write(std::uint64_t(n)))
                    return tooLarge(delegate, budget);
                if (!update::writeAll(file.fd, buffer.get(), size_t(n)))
                    return writeError(delegate);
            }
            if (::fchmod(file.fd, mode) != 0)
                return writeError(delegate);
            // Closed by hand because close can report a late write error, which the destructor
            // would swallow.
            if (::close(file.fd) != 0)
            {
                // Cleared even after a failure: the descriptor may be released already and its
                // number in use elsewhere.
                file.fd = -1;
                return writeError(delegate);
            }
            file.fd = -1;
        }
        // The first of 4 entries reports 25, the last one 100. An interrupt is noticed only
        // between entries.
        delegate.decodeProgress(double(i + 1) * 100.0 / double(count));
        if (delegate.decodeCheckInterrupt())
            return 1;
    }
    return 0;
}

} // namespace

namespace
{

// The reader turns the archive's UTF-16 names into the thread's character
// set: in the C locale every name outside ASCII would be lost. UTF-8 for the
// extracting thread only.
class Utf8Names
{
public:
    // When the UTF-8 locale cannot be made, the thread keeps the one it has and the destructor
    // does nothing.
    Utf8Names()
    {
        locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (!base)
            return;
        // On success newlocale takes over base, so base is freed only on the failure path.
        utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (!utf8_)
        {
            ::freelocale(base);
            return;
        }
        previous_ = ::uselocale(utf8_);
    }
    ~Utf8Names()
    {
        // The former locale must be back in place before this one is freed, as a locale in use may
        // not be freed.
        if (!utf8_)
            return;
        ::uselocale(previous_);
        ::freelocale(utf8_);
    }
    // A copy would restore and free the same locale twice.
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};

} // namespace

int Decoder::start(DecodeDelegate& delegate, const std::string& archivePath, const std::string& folder,
                   std::uint64_t maxUnpacked)
{
    // Lives until start returns, so both passes read names under it.
    const Utf8Names utf8;
    {
        // Opened only to report a missing or unreadable file with its errno, apart from errors in
        // the archive's contents.
        std::FILE* probe = std::fopen(archivePath.c_str(), "rb");
        if (!probe)
        {
            delegate.decodeErrorMessage(
                (boost::format("Error %1% with 7z file in InFile_Open") % errno).str());
            return 2;
        }
        std::fclose(probe);
    }
    try
    {
        size_t count = 0;
        int code = 0;
        update::Budget budget{boost::filesystem::path(folder), maxUnpacked};
        if (!countEntries(archivePath, count, code, budget))
        {
            // Failing before the first entry is told as an opening error, failing later as an
            // extraction error.
            delegate.decodeErrorMessage(
                count == 0 ? openError(code)
                           : (boost::format("Error %1% while extracting in SzArEx_Extract") % code).str());
            return 2;
        }
        if (count == 0)
            return 0;
        // Adds nothing; it only asks whether the sizes declared in the first pass went past the
        // limit, before anything is written.
        if (!budget.declare(0))
            return tooLarge(delegate, budget);
        auto a = openArchive(archivePath, code);
        if (!a)
        {
            delegate.decodeErrorMessage(openError(code));
            return 2;
        }
        update::Folder target{boost::filesystem::path(folder)};
        return extractAll(delegate, a.get(), target, count, budget);
    }
    catch (const std::bad_alloc&)
    {
        delegate.decodeErrorMessage((boost::format("Error alloc memory in SzAlloc, line %1%") % 146).str());
        return 4;
    }
    catch (const std::exception& e)
    {
        delegate.decodeErrorMessage(e.what());
        return 5;
    }
}

} // namespace lzmacxx
} // namespace velquor
