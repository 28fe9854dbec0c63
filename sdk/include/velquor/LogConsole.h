#pragma once

// What the two loggers show on the terminal besides their files: warnings
// and errors always, below that only what the "log" option asks for. Apart
// from Log.h and Log2.h, which nearly every source includes.

#include <string>

namespace velquor
{

enum class LogLevel : int;

namespace console
{

// The channel logger's severities, least severe first.
enum class Severity : int
{
    Trace,
    Debug,
    Info,
    Warning,
    Error,
    Fatal,
};

// The channel logger's records of `channel` below warning reach standard
// output too, from `severity` on; "" names the records without channel.
// Safe before Log2::init.
void showChannel(const std::string& channel, Severity severity);

// The engine's loggers that write a file show their lines on standard
// output from `level` on (Warning unless told); a logger without a file
// shows every line there.
void showEngine(LogLevel level);

} // namespace console
} // namespace velquor
