#pragma once

// Precompiled for every source of the codecs library.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/lexical_cast.hpp>
#include <nlohmann/json.hpp>
