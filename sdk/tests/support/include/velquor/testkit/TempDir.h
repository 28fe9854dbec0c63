#pragma once

// The kit's temporary folder under the name every test uses.

#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace testkit
{

// A fresh folder under the system temp dir, removed with everything in it
// when the object goes away.
using TempDir = ::velquor::testkit::TempDir;

} // namespace testkit
} // namespace velquor
