#include "Feedback/Links.h"

namespace Feedback
{

namespace
{

// Deletes the last table at process exit.
std::unique_ptr<Links>& installedLinks()
{
    static std::unique_ptr<Links> instance_;
    return instance_;
}

} // namespace

Links::~Links() = default;

void Links::reset(std::unique_ptr<Links> links)
{
    installedLinks().swap(links);
}

Links* Links::instance()
{
    return installedLinks().get();
}

} // namespace Feedback
