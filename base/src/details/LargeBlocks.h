// The allocator calls behind Application::returnLargeBlocksWhenFreed() and
// Application::returnFreedPages(), apart from Qt so that a small program can
// carry them without the rest.
#pragma once

namespace Base
{
namespace details
{

void returnLargeBlocksWhenFreed();
void returnFreedPages();

} // namespace details
} // namespace Base
