/*
 * Keeps one record per log level, pairing a level name with a raw stream pointer. Error, warning
 * and info start on standard output, and Logging::initialize() moves these three to a shared new
 * file, while trace stays on fake_stream.
 */
#include "velquor/ZqLog.h"

#include <fstream>
#include <iostream>

#include <boost/make_shared.hpp>

#include "details/ThreadId.h"
#include "velquor/Log.h"
#include "velquor/Utils.h"

namespace velquor
{

zq_log zq_log_error = {&std::cout, "error"};
zq_log zq_log_warning = {&std::cout, "warning"};
zq_log zq_log_info = {&std::cout, "info"};
zq_log zq_log_trace = {&fake_stream, "trace"};

struct Logging::Impl
{
    boost::shared_ptr<std::ostream> file;
};

// Owns the log file that the raw stream pointers refer to, so it must outlive their use.
boost::shared_ptr<Logging::Impl> Logging::impl_;

namespace
{
const CustomLogger customLogger;
} // namespace

std::ostream& zq_log::print_record_header(std::ostream& out) const
{
    *stream << "[velquor][" << level << "][" << formatDateTime() << "][";
    details::writeCurrentThreadId(*stream) << "]";
    return *stream;
}

std::ostream& zq_log::print_record_trailer(std::ostream& out) const
{
    return out;
}

void Logging::initialize(const std::string& dir)
{
    const std::string path = dir + "/velquor_" + Log::formatDateTime() + ".log";
    auto impl = boost::make_shared<Impl>();
    // std::ios::ate does not preserve content: an existing file of the same name is emptied. The
    // folder must already exist, as ofstream creates none.
    impl->file = boost::make_shared<std::ofstream>(path, std::ios::out | std::ios::ate);
    zq_log_error.stream = impl->file.get();
    zq_log_warning.stream = impl->file.get();
    zq_log_info.stream = impl->file.get();
    // The previous file closes only now that nothing points at it.
    impl_ = impl;
}

void setLogger(std::ostream&) {}

} // namespace velquor
