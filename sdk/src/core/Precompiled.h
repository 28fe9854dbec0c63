#pragma once

// Precompiled for every source of the core library.

#include <memory>
#include <string>
#include <vector>

#include <boost/exception/all.hpp>
#include <boost/format.hpp>
#include <boost/shared_ptr.hpp>
