#pragma once

// Precompiled for every source of the SQLite library.

#include <boost/format.hpp>

#include <velquor/sqlite/Statement.h>
