#pragma once

// Forward declaration of the I/O context, so public headers can hand out
// references to it without pulling in Asio.

namespace boost
{
namespace asio
{
class io_context;
} // namespace asio
} // namespace boost
