#pragma once

// Opening files by wide (UTF-16) or UTF-8 path, and moving a whole byte buffer
// in or out of an open file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace velquor
{

// Owns the FILE and closes it with the last copy. Holds null when the open
// failed; nothing is closed then.
typedef boost::shared_ptr<FILE> zq_file_ptr;

// Never throws for a failed open: the result holds null and the caller
// decides. A null mode raises std::logic_error.
zq_file_ptr zq_fopen(const std::wstring& path, const wchar_t* mode);
// Malformed UTF-8 in the path is skipped, not refused.
zq_file_ptr zq_fopen(const std::string& path, const char* mode);

// A file the user named (a photo), opened for reading only when it is a
// regular file: a FIFO, device, socket or folder is refused by its kind
// before any open that could block on it, and what was opened is checked
// again, since the path may be replaced between the two. Null when refused,
// with the reason in words ("not a regular file (a FIFO)", the system's text
// for a missing file).
zq_file_ptr zq_fopen_regular(const std::string& path, std::string* reason = nullptr);
// The same as a descriptor, -1 when refused (errno: the system's error, or
// EINVAL for a file of another kind); the caller closes it.
int zq_open_regular(const std::string& path, std::string* reason = nullptr);

// Reads from the current position to the end (or to a read error). A null
// file gives an empty vector.
std::vector<unsigned char> readWholeFile(FILE* file);

// The whole of a regular file a user named (see zq_fopen_regular) when it
// holds at most maxBytes: the size is read from the opened descriptor before
// any byte is, and a file that grows past the limit while it is read is
// refused too. Empty with the reason in words otherwise ("2147483648 bytes,
// over the limit of 20000000", or the system's text for a read error).
std::vector<unsigned char> readRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           std::string* reason = nullptr);

// Writes all of data at the current position as one block, without flushing.
// True only when the whole block was written; false for a null file. Empty
// data raises std::out_of_range and writes nothing.
bool writeFile(const std::vector<unsigned char>& data, FILE* file);

} // namespace velquor
