#pragma once

// The Core's classifiers: model files through the file provider, one
// classifier per target built on a pool of its own, kept for the life of
// the Core.

#include <map>
#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
class thread_pool;

namespace instagramml
{
class AccountClassificator;
} // namespace instagramml

namespace instagramcommunity
{

class Core;

class Classifiers
{
public:
    explicit Classifiers(Core& core);
    ~Classifiers();
    Classifiers(const Classifiers&) = delete;
    Classifiers& operator=(const Classifiers&) = delete;

    // As Core::createClassificator and Core::getAccountClassificator.
    void create(TargetVariable target);
    boost::shared_ptr<instagramml::AccountClassificator> find(TargetVariable target) const;
    // Stops the pool; a build under way is dropped.
    void dispose();

private:
    // The first classifier built for a target stays.
    void add(TargetVariable target, const boost::shared_ptr<instagramml::AccountClassificator>& classifier);

    Core& core_;
    std::unique_ptr<thread_pool> pool_;
    mutable std::mutex mutex_;
    std::map<TargetVariable, boost::shared_ptr<instagramml::AccountClassificator>> built_;
};

} // namespace instagramcommunity
} // namespace velquor
