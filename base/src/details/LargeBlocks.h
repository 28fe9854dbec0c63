// The allocator setting behind Application::returnLargeBlocksWhenFreed(),
// apart from Qt so that a small program can carry it without the rest.
#pragma once

namespace Base
{
namespace details
{

void returnLargeBlocksWhenFreed();

} // namespace details
} // namespace Base
