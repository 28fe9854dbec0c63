// The Core's classifiers: model files through the file provider, one
// classifier per target built on the classifier pool, kept for the life of
// the Core.

#include <velquor/instagramcommunity/Core.h>

#include <filesystem>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/classifier/AccountClassificator.h>
#include <velquor/instagramcommunity/EngineUtils.h>
#include <velquor/instagramcommunity/FileProvider.h>
#include <velquor/thread_pool.h>

namespace velquor
{
namespace instagramcommunity
{

using instagramml::AccountClassificator;

// Turning classification off only clears the flag: classifiers already built stay registered, and
// builds under way still finish. Turning it on asks for all three targets each time, which is
// cheap for the ones already registered because createClassificator returns early for them.
void Core::setClassificationEnable(bool enable)
{
    classificationEnabled_ = enable;
    if (!enable)
        return;
    for (TargetVariable target :
         {TargetVariable::interesting, TargetVariable::gender, TargetVariable::language})
        createClassificator(target);
}

// Starts the build and returns before the classifier exists. The steps are a chain of callbacks:
// the file provider delivers the model files, the classifier pool builds from them, and runAsync
// brings the result to registerClassificator. Until that last step getAccountClassificator gives
// an empty pointer.
void Core::createClassificator(const TargetVariable& target)
{
    log()->write(LogLevel::Info, "Core",
                 boost::format("createClassificator: start creating %1% classificator") %
                     getTargetVariableName(target));
    {
        std::lock_guard<std::mutex> lock(classificatorsMutex_);
        if (classificators_.count(target))
            return;
    }
    ProviderSettings settings;
    settings.filenames = AccountClassificator::GetRequiredFilenames(target);
    settings.settingsFileUrl = getSettingsFileForClassificatorsUrl();
    settings.workingDir = (std::filesystem::u8path(tempPath_) / "classification").u8string();
    settings.version = AccountClassificator::GetRequiredVersion(target);
    // The steps carry a weak pointer and lock it again on arrival, so a slow download or build
    // does not keep the Core alive; if the Core is gone, the chain ends quietly.
    const boost::weak_ptr<Core> weak = weak_from_this();
    FileProvider::Provide(settings, weak,
                          [target, weak](const std::map<std::string, std::string>& files)
                          {
                              const boost::shared_ptr<Core> core = weak.lock();
                              if (!core)
                                  return;
                              // Building is posted to the pool so that the thread delivering the
                              // files is not held up by it.
                              core->classificatorPool_->post(
                                  [target, files, weak]
                                  {
                                      const boost::shared_ptr<Core> owner = weak.lock();
                                      if (!owner)
                                          return;
                                      const boost::shared_ptr<AccountClassificator> built =
                                          AccountClassificator::Create(target, files);
                                      // A null result is passed on too, because
                                      // registerClassificator is where a failed build is logged.
                                      owner->runAsync(
                                          [target, built, weak]
                                          {
                                              if (const boost::shared_ptr<Core> core = weak.lock())
                                                  core->registerClassificator(target, built);
                                          });
                                  });
                          });
}

void Core::registerClassificator(TargetVariable target,
                                 const boost::shared_ptr<AccountClassificator>& classificator)
{
    if (!classificator)
    {
        log()->write(
            LogLevel::Error, "Core",
            boost::format("createClassificator: AccountClassificator::Create return nullptr for target "
                          "variable %1%") %
                getTargetVariableName(target));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(classificatorsMutex_);
        // emplace leaves an existing entry alone: if two builds for one target both finish, the
        // first one registered stays, and pointers handed out earlier still match the map.
        classificators_.emplace(target, classificator);
    }
    log()->write(
        LogLevel::Info, "Core",
        boost::format("createClassificator: creating %1% classificator has been finished successfully") %
            getTargetVariableName(target));
}

boost::shared_ptr<AccountClassificator> Core::getAccountClassificator(TargetVariable target) const
{
    // The shared pointer is copied under the lock, so the caller can go on using the classifier
    // without holding it.
    std::lock_guard<std::mutex> lock(classificatorsMutex_);
    const auto found = classificators_.find(target);
    return found == classificators_.end() ? boost::shared_ptr<AccountClassificator>() : found->second;
}

} // namespace instagramcommunity
} // namespace velquor
