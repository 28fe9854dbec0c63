#pragma once

// An MD5 stream whose digest is taken on a thread of its own: the writer's
// thread only passes the bytes on to the inner stream and queues a copy, so
// a download hashes on a second core while the first one receives. The same
// digest, order and counts as HashOutputStream::createMd5HashStream; at most
// kQueueLimit bytes wait for the digest, and a writer that gets further ahead
// waits for it (a fast network never grows the queue without bound).

#include <cstddef>

#include <velquor/http/OutputStream.h>

namespace velquor
{

class BackgroundMd5Stream
{
public:
    static constexpr std::size_t kQueueLimit = 1u << 20;

    // inner may be empty: every write is then accepted in full. One thread
    // writes and asks for the digest, as for every stream.
    static boost::shared_ptr<HashOutputStream> create(OutputStreamPtr inner);
};

} // namespace velquor
