#pragma once

// Opening files by wide (UTF-16) or UTF-8 path, and moving a whole byte buffer
// in or out of an open file.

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

// Reads from the current position to the end (or to a read error). A null
// file gives an empty vector.
std::vector<unsigned char> readWholeFile(FILE* file);

// Writes all of data at the current position as one block, without flushing.
// True only when the whole block was written; false for a null file. Empty
// data raises std::out_of_range and writes nothing.
bool writeFile(const std::vector<unsigned char>& data, FILE* file);

} // namespace velquor
