#pragma once

// Decoding of "Content-Encoding" bodies in front of a transfer's output.

#include <string_view>

#include <velquor/http/OutputStream.h>

namespace velquor
{
namespace http
{

class HttpDecompressor
{
public:
    // An output stream that decodes what is written to it and writes the
    // decoded bytes on to target. Understands "gzip", "x-gzip", "deflate" (the
    // zlib format) and "identity"; several codings are undone in the reverse
    // of the order they are listed in, the order they were applied in.
    // Null for any other coding, and for a null target.
    //
    // write() throws boost::system::system_error with error::damaged_data on
    // damaged data. flush() and close() mark the end of the body: they push
    // every decoded byte to the target, flush it, and throw with
    // error::truncated_data when a compressed stream has not reached its end.
    // The target is closed when the pipeline is destroyed.
    static OutputStreamPtr create(std::string_view contentEncoding, OutputStreamPtr target);
};

} // namespace http
} // namespace velquor
