#pragma once

// A record of every SQLite call a program makes that does work on a
// database: opens and closes, prepares, binds, steps, resets, finalizes,
// whole-text runs and column reads, in the order they returned, as the
// program's own statements for sqlite_replay. The calls are caught by
// defining SQLite's functions in the program that links this file (each
// passes on to the library's); calls SQLite makes to itself inside one of
// them are left out, as the replay makes them again.
//
// The record is binary, one entry per call (see SqliteTrace.cpp), read by
// sqlite_replay.cpp only: both are built from this one tree.

#include <string>

namespace bench
{

// Records from now on into memory; stopSqliteTrace writes it to the file.
void startSqliteTrace();
// Writes what was recorded, ends the recording; false when the file could
// not be written.
bool stopSqliteTrace(const std::string& path);

// The entries of the record, in the order their calls returned.
enum class TraceOp : unsigned char
{
    Open = 'o',          // connection, flags, path
    Close = 'c',         // connection
    Prepare = 'p',       // statement, connection, length given, text
    Exec = 'e',          // connection, with a callback, text
    BindBlob = 'B',      // statement, index, lifetime, bytes
    BindDouble = 'd',    // statement, index, value
    BindInt = 'i',       // statement, index, value
    BindInt64 = 'I',     // statement, index, value
    BindNull = 'n',      // statement, index
    BindText = 't',      // statement, index, lifetime, encoding, bytes
    Step = 's',          // statement, result
    Reset = 'r',         // statement
    ClearBindings = 'x', // statement
    Finalize = 'f',      // statement
    Column = 'g',        // statement, column, which read
};

// Which column read (TraceOp::Column).
enum class ColumnRead : unsigned char
{
    Blob,
    Bytes,
    Double,
    Int,
    Int64,
    Text,
    Type,
};

} // namespace bench
