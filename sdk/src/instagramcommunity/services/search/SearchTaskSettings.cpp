#include <velquor/instagramcommunity/SearchTaskSettings.h>

#include <ctime>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/Account.h>
#include <velquor/instagramcommunity/Core.h>
#include <velquor/instagramcommunity/EngineUtils.h>
#include <velquor/instagramcommunity/SearchTask.h>

#include "../../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

SearchTaskSettings::SearchTaskSettings(std::string json) : json_(std::move(json)) {}

SearchTaskSettings::~SearchTaskSettings() = default;

boost::shared_ptr<SearchTaskSettings> SearchTaskSettings::create(const std::string& json)
{
    const nlohmann::json value = nlohmann::json::parse(json, nullptr, false);
    if (!value.is_object())
        return boost::shared_ptr<SearchTaskSettings>();
    return velquor::details::makeShared<SearchTaskSettings>(
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string SearchTaskSettings::serialize() const
{
    return json_;
}

boost::shared_ptr<SearchTask> CreateSearchTask::create(const boost::shared_ptr<Core>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<SearchTaskSettings>& settings,
                                                       const KeyValueMap& state,
                                                       const boost::optional<boost::uuids::uuid>& id)
{
    if (!settings)
    {
        if (core)
            core->log()->write(LogLevel::Error,
                               boost::format("CreateSearchTask::create: account: %1%, null settings") %
                                   (account ? account->userName() : std::string()));
        return boost::shared_ptr<SearchTask>();
    }
    const boost::shared_ptr<SearchTask::Impl> impl = boost::make_shared<SearchTask::Impl>(id);
    impl->json(settings->serialize());
    impl->stateMap(state);
    // A restored task gets its stored creation time afterwards.
    impl->timestamp(static_cast<long long>(std::time(nullptr)));
    if (account)
        impl->accountId(account->identifier());
    return boost::make_shared<SearchTask>(account, impl);
}

} // namespace instagramcommunity
} // namespace velquor
