/*
 * Defines the shared narrow and wide instances of basic_fake_stream.
 */
#include "velquor/FakeStream.h"

namespace velquor
{

basic_fake_stream<char> fake_stream;
basic_fake_stream<wchar_t> wfake_stream;

} // namespace velquor
