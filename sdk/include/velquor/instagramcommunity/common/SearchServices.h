#pragma once

// What the searches need of the engine besides a worker's share: whether
// classification is on, and the data folder their thumbnails go through.

#include <string>

#include <velquor/instagramcommunity/common/WorkerServices.h>

namespace velquor
{
namespace instagramcommunity
{

// Each member as the Core's member of the same name.
class SearchServices : public virtual WorkerServices
{
public:
    virtual bool getClassificationEnable() const = 0;
    virtual std::string tempPath() const = 0;

protected:
    ~SearchServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
