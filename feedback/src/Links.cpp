#include "Feedback/Links.h"

namespace Feedback
{

namespace
{

// Deletes the last table at process exit.
std::unique_ptr<Links>& installed()
{
    static std::unique_ptr<Links> instance_;
    return instance_;
}

} // namespace

Links::~Links() = default;

void Links::reset(std::unique_ptr<Links> links)
{
    installed().swap(links);
}

Links* Links::instance()
{
    return installed().get();
}

} // namespace Feedback
