// The Core's classifiers: model files through the file provider, one
// classifier per target built on the classifier pool, kept for the life of
// the Core.

#include "core/details/Classifiers.h"

#include <filesystem>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/classifier/AccountClassificator.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/core/FileProvider.h>
#include <velquor/thread_pool.h>

namespace velquor
{
namespace instagramcommunity
{

using instagramml::AccountClassificator;

// The pool has a single worker, so classifiers are built one after another, apart from the Core's
// own threads. The Core owns this object through a unique_ptr, which is why a plain reference back
// to it is enough.
Classifiers::Classifiers(Core& core) : core_(core), pool_(new thread_pool(1)) {}

Classifiers::~Classifiers() = default;

// Returns before the classifier exists. The work goes from the file provider to the pool and from
// there to the Core's own context, and find() sees the result only once add() has run at the end
// of that chain.
void Classifiers::create(TargetVariable target)
{
    core_.log()->write(LogLevel::Info, "Core",
                       boost::format("createClassificator: start creating %1% classificator") %
                           getTargetVariableName(target));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (built_.count(target))
            return;
    }
    ProviderSettings settings;
    settings.filenames = AccountClassificator::GetRequiredFilenames(target);
    settings.settingsFileUrl = core_.getSettingsFileForClassificatorsUrl();
    settings.workingDir = (std::filesystem::u8path(core_.tempPath()) / "classification").u8string();
    settings.version = AccountClassificator::GetRequiredVersion(target);
    // The callbacks hold the Core weakly, so a slow download cannot keep it alive. Each hop locks
    // the pointer again and stops quietly when the Core is gone.
    const boost::weak_ptr<Core> weak = core_.weak_from_this();
    FileProvider::Provide(settings, weak,
                          [target, weak](const std::map<std::string, std::string>& files)
                          {
                              const boost::shared_ptr<Core> core = weak.lock();
                              if (!core)
                                  return;
                              // Building happens on the pool and not in the provider's callback.
                              // The file map is captured by value because the callback's reference
                              // ends with the callback.
                              core->classifiers_->pool_->post(
                                  [target, files, weak]
                                  {
                                      const boost::shared_ptr<Core> owner = weak.lock();
                                      if (!owner)
                                          return;
                                      const boost::shared_ptr<AccountClassificator> built =
                                          AccountClassificator::Create(target, files);
                                      // A null result is passed on as well, so that add() is the
                                      // one place that reports a failed build.
                                      owner->runAsync(
                                          [target, built, weak]
                                          {
                                              if (const boost::shared_ptr<Core> core = weak.lock())
                                                  core->classifiers_->add(target, built);
                                          });
                                  });
                          });
}

// A null classifier is logged and leaves no entry, so a later create() for the same target tries
// again.
void Classifiers::add(TargetVariable target, const boost::shared_ptr<AccountClassificator>& classifier)
{
    if (!classifier)
    {
        core_.log()->write(
            LogLevel::Error, "Core",
            boost::format("createClassificator: AccountClassificator::Create return nullptr for target "
                          "variable %1%") %
                getTargetVariableName(target));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace keeps an existing entry. If two create() calls for one target overlap, the
        // classifier that arrives first stays and the second is dropped.
        built_.emplace(target, classifier);
    }
    core_.log()->write(
        LogLevel::Info, "Core",
        boost::format("createClassificator: creating %1% classificator has been finished successfully") %
            getTargetVariableName(target));
}

// Null means the target was never requested, is still being built or failed to build. The shared
// pointer is copied under the lock, so the caller can go on using it after the lock is released.
boost::shared_ptr<AccountClassificator> Classifiers::find(TargetVariable target) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = built_.find(target);
    return found == built_.end() ? boost::shared_ptr<AccountClassificator>() : found->second;
}

// Core::dispose calls this after stopping its own context. Only the pool is stopped; classifiers
// already built stay until this object is destroyed.
void Classifiers::dispose()
{
    pool_->dispose();
}

} // namespace instagramcommunity
} // namespace velquor
