/*
 * Unpacks a zip archive into a folder through minizip, which reads the file by the stdio callbacks
 * defined here. start sums the declared sizes first and then extracts entry by entry. minizip's
 * current entry is the shared cursor: declareSizes leaves it on the first, extractCurrentFile
 * works on whatever it points at, and start moves it on. Results are 0 for success, 1 for an
 * exception, 2 for a minizip error, 3 for a refused name or a path that cannot be made, 4 for an
 * archive that does not open, 5 for an interrupt, and 6 for the size limit or a failed write.
 */
#include "velquor/update/unzip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include "EntryPath.h"

namespace velquor
{
namespace minizipcxx
{

namespace
{

const size_t kChunk = 8192;
const size_t kNameBuffer = 1024;
// General purpose bit 11 of an entry, which marks its name as UTF-8.
const uLong kUtf8Flag = 0x800;
// The high byte of the "version made by" field when the entry comes from a Unix system; only then
// are the upper attribute bits read as a Unix mode.
const unsigned kUnixHost = 3;

std::FILE* zq_fopen_f(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

voidpf ZCALLBACK vq_fopen(voidpf, const void* filename, int mode)
{
    const char* how = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        how = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        how = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        how = "wb";
    // A mode that fits none of the cases is treated as a failed open.
    if (!filename || !how)
        return nullptr;
    std::FILE* file = zq_fopen_f(static_cast<const char*>(filename), how);
    // minizip seeks to every local header; a larger buffer reads a small
    // entry with its header in one go.
    if (file)
        std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    return file;
}

uLong ZCALLBACK vq_fread(voidpf, voidpf stream, void* buf, uLong size)
{
    // With an item size of 1, fread returns the number of bytes, which is what minizip expects
    // even for a short read.
    return uLong(std::fread(buf, 1, size, static_cast<std::FILE*>(stream)));
}

uLong ZCALLBACK vq_fwrite(voidpf, voidpf stream, const void* buf, uLong size)
{
    return uLong(std::fwrite(buf, 1, size, static_cast<std::FILE*>(stream)));
}

ZPOS64_T ZCALLBACK vq_tell64(voidpf, voidpf stream)
{
    // ftello and fseeko work with off_t, which can pass 2 GB where long is 32 bits wide.
    return ZPOS64_T(::ftello(static_cast<std::FILE*>(stream)));
}

long ZCALLBACK vq_fseek64(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    // minizip wants 0 or an error here, not the new position.
    return ::fseeko(static_cast<std::FILE*>(stream), off_t(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK vq_fclose(voidpf, voidpf stream)
{
    return std::fclose(static_cast<std::FILE*>(stream));
}

int ZCALLBACK vq_ferror(voidpf, voidpf stream)
{
    return std::ferror(static_cast<std::FILE*>(stream));
}

// Made only after start has checked that the handle is not null.
struct ZipCloser
{
    unzFile zip;
    ~ZipCloser() { unzClose(zip); }
};

// Bytes from 0x80 up, in names without the UTF-8 flag, are read as Latin-1.
std::string latin1ToUtf8(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
    {
        if (c < 0x80)
            out += char(c);
        else
        {
            // Latin-1 ends at 0xFF, so two bytes are enough: 0xFC becomes C3 BC.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int minizipError(UnzipDelegate& delegate, int code, const char* call)
{
    delegate.unzipErrorMessage((boost::format("error %1% with zipfile in %2%") % code % call).str());
    return 2;
}

int unsafe(UnzipDelegate& delegate, const std::string& name)
{
    delegate.unzipErrorMessage((boost::format("unsafe entry name '%1%'") % name).str());
    return 3;
}

int cannotCreateFolder(UnzipDelegate& delegate, const boost::filesystem::path& path,
                       const boost::system::error_code& code)
{
    // The code is shown as category and value, in the form "system:13".
    delegate.unzipErrorMessage((boost::format("can't create directory '%1%', error: %2%") % path.string() %
                                (std::string(code.category().name()) + ":" + std::to_string(code.value())))
                                   .str());
    return 3;
}

struct FdCloser
{
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Readies the folders up to target (the folder itself for a folder entry);
// 0 or the result to give up with.
int prepare(UnzipDelegate& delegate, update::Folder& folder, const boost::filesystem::path& target,
            const std::string& name)
{
    // Only file system errors become a message here; other exceptions pass on to start, which ends
    // with 1.
    try
    {
        if (!folder.prepareParent(target))
            return unsafe(delegate, name);
    }
    catch (const boost::filesystem::filesystem_error& e)
    {
        return cannotCreateFolder(delegate, e.path1(), e.code());
    }
    return 0;
}

int tooLarge(UnzipDelegate& delegate, const update::Budget& budget)
{
    delegate.unzipErrorMessage(budget.refusal());
    return 6;
}

// Sums the sizes the central directory declares; leaves the first entry
// current.
int declareSizes(UnzipDelegate& delegate, unzFile zip, ZPOS64_T count, update::Budget& budget)
{
    // Runs before any extraction, so an archive that declares too much is refused with nothing
    // written.
    int err = UNZ_OK;
    for (ZPOS64_T i = 0; i < count; ++i)
    {
        err = i == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
        if (err != UNZ_OK)
            return minizipError(delegate, err, i == 0 ? "unzGoToFirstFile" : "unzGoToNextFile");
        // Only the size is wanted, so no buffers are passed for the name, the extra field or the
        // comment.
        unz_file_info64 info{};
        err = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (err != UNZ_OK)
            return minizipError(delegate, err, "unzGetCurrentFileInfo");
        if (!budget.declare(info.uncompressed_size))
            return tooLarge(delegate, budget);
    }
    // start extracts before it moves on, so the cursor has to be back on the first entry.
    err = unzGoToFirstFile(zip);
    return err == UNZ_OK ? 0 : minizipError(delegate, err, "unzGoToFirstFile");
}

int extractCurrentFile(UnzipDelegate& delegate, unzFile zip, update::Folder& folder, update::Budget& budget)
{
    unz_file_info64 info{};
    // One zeroed byte more than minizip is told about, so the name is terminated even when it
    // fills the buffer.
    char nameBuffer[kNameBuffer + 1] = {};
    char extra[kNameBuffer];
    int err = unzGetCurrentFileInfo64(zip, &info, nameBuffer, kNameBuffer, extra, sizeof extra, nullptr, 0);
    if (err != UNZ_OK)
        return minizipError(delegate, err, "unzGetCurrentFileInfo");
    // Built by length and not up to the first zero, so that relativeEntryPath gets to see a NUL
    // byte inside the name.
    const std::string raw(nameBuffer, std::min<size_t>(info.size_filename, kNameBuffer));
    const std::string name = (info.flag & kUtf8Flag) ? raw : latin1ToUtf8(raw);
    // A name the buffer cannot hold whole would be written under a cut path.
    if (info.size_filename >= kNameBuffer)
        return unsafe(delegate, name + "...");

    const bool fromUnix = (info.version >> 8) == kUnixHost;
    // The Unix mode sits in the upper 16 bits: 0x81A40000 gives octal 100644, a plain file with
    // mode 0644.
    const unsigned unixMode = unsigned(info.external_fa >> 16);
    const unsigned fileType = fromUnix ? (unixMode & S_IFMT) : 0;
    // Without a Unix type the trailing separator is the only sign of a folder.
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    boost::filesystem::path relative;
    // A type of 0 means that none is given and passes; links, devices and other special types are
    // refused.
    if (!update::relativeEntryPath(name, relative) ||
        (fileType != 0 && fileType != S_IFREG && fileType != S_IFDIR))
        return unsafe(delegate, name);
    const auto target = folder.root() / relative;

    // Bit 0 is the DOS read-only attribute, which takes the write bits away from any mode: 0644
    // becomes 0444.
    const bool readOnly = info.external_fa & 1;
    // The owner can read the file in every case: a Unix mode of 0200 becomes 0600. Without usable
    // Unix bits the mode is 0660.
    mode_t mode = (fromUnix && (unixMode & 0777)) ? (unixMode & 0777) | 0400 : 0660 | 0440;
    if (readOnly)
        mode &= ~mode_t(0222);

    if (isFolder || fileType == S_IFDIR)
    {
        // With "." appended, the parent that gets prepared is the folder itself.
        if (const int r = prepare(delegate, folder, target / ".", name))
            return r;
        // The owner keeps full access, or later entries could not be put into a folder stored as
        // read-only.
        if (fromUnix && (unixMode & 0777))
            ::chmod(target.c_str(), (unixMode & 0777) | 0700);
        return 0;
    }

    err = unzOpenCurrentFilePassword(zip, nullptr);
    if (err != UNZ_OK)
        return minizipError(delegate, err, "unzOpenCurrentFilePassword");
    // Closes the entry on early returns. The normal path closes it by hand, because the result of
    // that call matters.
    struct EntryCloser
    {
        unzFile zip;
        bool closed = false;
        ~EntryCloser()
        {
            if (!closed)
                unzCloseCurrentFile(zip);
        }
    } entry{zip};

    // Comes after the entry has been opened, so one that minizip cannot open leaves neither folder
    // nor file behind.
    if (const int r = prepare(delegate, folder, target, name))
        return r;
    FdCloser file;
    file.fd = update::openTarget(target);
    if (file.fd < 0)
    {
        delegate.unzipErrorMessage((boost::format("can't create file '%1%'") % target.string()).str());
        return 3;
    }
    std::vector<char> buffer(kChunk);
    for (;;)
    {
        const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n < 0)
            return minizipError(delegate, n, "unzReadCurrentFile");
        if (n == 0)
            break;
        // Counts what really comes out of the entry, since the declared size may be too low; the
        // check precedes the write.
        if (!budget.write(std::uint64_t(n)))
            return tooLarge(delegate, budget);
        if (!update::writeAll(file.fd, buffer.data(), size_t(n)))
        {
            delegate.unzipErrorMessage("error in writing extracted file");
            return 6;
        }
    }
    // On the open file: no second walk of the path.
    const bool permitted = ::fchmod(file.fd, mode) == 0;
    // Saved at once, as the calls below may change errno before the message is made.
    const int permissionError = errno;
    const int closeFd = file.fd;
    // Cleared before closing, so that the destructor does not close the same number again.
    file.fd = -1;
    if (::close(closeFd) != 0)
    {
        delegate.unzipErrorMessage("error in writing extracted file");
        return 6;
    }
    // A damaged entry is caught here, by its CRC.
    entry.closed = true;
    // minizip compares the CRC only when the data has been read to its end, which the loop above
    // has done.
    err = unzCloseCurrentFile(zip);
    if (err != UNZ_OK)
        return minizipError(delegate, err, "unzCloseCurrentFile");
    // Permissions that could not be set are reported, but the entry still counts as extracted and
    // the run goes on.
    if (!permitted)
        delegate.unzipErrorMessage(
            (boost::format("permissions error: %1%") % std::strerror(permissionError)).str());
    return 0;
}

} // namespace

int Unzip::start(UnzipDelegate& delegate, const std::string& archive, const std::string& folder,
                 std::uint64_t maxUnpacked)
{
    // Zeroed first, so the opaque pointer handed to the callbacks is null; they ignore it.
    zlib_filefunc64_def functions{};
    functions.zopen64_file = vq_fopen;
    functions.zread_file = vq_fread;
    functions.zwrite_file = vq_fwrite;
    functions.ztell64_file = vq_tell64;
    functions.zseek64_file = vq_fseek64;
    functions.zclose_file = vq_fclose;
    functions.zerror_file = vq_ferror;
    unzFile zip = unzOpen2_64(archive.c_str(), &functions);
    // The delegate gets no message here; the result alone tells of the failure.
    if (!zip)
        return 4;
    ZipCloser closer{zip};

    unz_global_info64 global{};
    int err = unzGetGlobalInfo64(zip, &global);
    if (err != UNZ_OK)
        return minizipError(delegate, err, "unzGetGlobalInfo");
    const ZPOS64_T count = global.number_entry;
    // An empty archive is a success, and the folder is not even created. The loop below relies on
    // at least one entry.
    if (count == 0)
        return 0;
    update::Folder root{boost::filesystem::path(folder)};
    update::Budget budget(root.root(), maxUnpacked);
    if (const int r = declareSizes(delegate, zip, count, budget))
        return r;
    // Has no end condition of its own: it leaves through the check for the last entry, which keeps
    // unzGoToNextFile from running past the end.
    for (ZPOS64_T i = 0;; ++i)
    {
        try
        {
            if (const int r = extractCurrentFile(delegate, zip, root, budget))
                return r;
        }
        catch (const std::exception& e)
        {
            delegate.unzipErrorMessage(e.what());
            return 1;
        }
        // Uses i and not i + 1, so 4 entries report 0, 25, 50 and 75, and then 100 once all is
        // done.
        delegate.unzipProgress(double(i) * 100.0 / double(count));
        // Asked after the last entry too, so a late interrupt gives 5 although everything has been
        // extracted.
        if (delegate.unzipCheckInterrupt())
            return 5;
        if (i + 1 >= count)
        {
            delegate.unzipProgress(100.0);
            return 0;
        }
        err = unzGoToNextFile(zip);
        if (err != UNZ_OK)
            return minizipError(delegate, err, "unzGoToNextFile");
    }
}

} // namespace minizipcxx
} // namespace velquor
