#pragma once

// The criteria of a search task, stored as their JSON text in the task's
// row, and the one way search tasks are built.

#include <string>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

#include <velquor/KeyValueMap.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Core;
class SearchTask;

class SearchTaskSettings
{
public:
    // Null for text that is not a JSON object.
    static boost::shared_ptr<SearchTaskSettings> create(const std::string& json);

    virtual ~SearchTaskSettings();

    // The compact text of the criteria.
    std::string serialize() const;

protected:
    explicit SearchTaskSettings(std::string json);

private:
    std::string json_;
};

class CreateSearchTask
{
public:
    // A task over the settings that resumes from state, under its stored id
    // when it has one; neither started nor registered. Null settings are
    // logged and give null.
    static boost::shared_ptr<SearchTask> create(const boost::shared_ptr<Core>& core,
                                                const boost::shared_ptr<Account>& account,
                                                const boost::shared_ptr<SearchTaskSettings>& settings,
                                                const KeyValueMap& state,
                                                const boost::optional<boost::uuids::uuid>& id = boost::none);
};

} // namespace instagramcommunity
} // namespace velquor
