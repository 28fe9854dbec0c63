#pragma once

// The SDK's stream log channels for the lowest layers. A record is written by
// the caller:
//
//   velquor::zq_log_error.print_record_header(*velquor::zq_log_error.stream)
//       << "what happened" << std::endl;
//
// Until Logging::initialize runs, error, warning and info go to standard
// output; trace is always discarded. There is no lock: records written from
// several threads at once may interleave.

#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "velquor/FakeStream.h"

namespace velquor
{

struct zq_log
{
    std::ostream* stream; // not owned
    const char* level;

    // "[velquor][<level>][<local %Y%m%d_%H%M%S>][<thread id in hex>]", written
    // to the channel's own stream, which is returned.
    std::ostream& print_record_header(std::ostream& out) const;
    // Writes nothing.
    std::ostream& print_record_trailer(std::ostream& out) const;
};

extern zq_log zq_log_error;
extern zq_log zq_log_warning;
extern zq_log zq_log_info;
extern zq_log zq_log_trace;

class Logging
{
public:
    // Sends error, warning and info to "<dir>/velquor_<UTC time>.log"
    // (truncated when it exists). A file that cannot be opened swallows
    // their records. Must not run while other threads log.
    static void initialize(const std::string& dir);

private:
    struct Impl;
    static boost::shared_ptr<Impl> impl_;
};

// A stream that discards everything.
class CustomLogger : public basic_fake_stream<char>
{
};

// Does nothing.
void setLogger(std::ostream& stream);

} // namespace velquor
