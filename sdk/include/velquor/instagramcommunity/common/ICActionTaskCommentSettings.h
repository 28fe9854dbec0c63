#pragma once

// Settings of comment tasks and the comment part of interact tasks: the texts
// that may be posted, each with a weight, and whether posts the account has
// already commented are skipped.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionTaskCommentSettings : public ActionTaskSettings
{
public:
    struct Comment
    {
        std::string text;
        // Relative chance of being picked; 0 is never picked.
        int weight = 100;
    };

    static boost::shared_ptr<ActionTaskCommentSettings> create();
    // Null unless the text holds comment settings of version 2; never throws
    // for bad input. Member names match in any letter case.
    static boost::shared_ptr<ActionTaskCommentSettings> create(const std::string& json);
    static boost::shared_ptr<ActionTaskCommentSettings> create(const char* json)
    {
        return create(std::string(json));
    }
    static boost::shared_ptr<ActionTaskCommentSettings> create(const nlohmann::json& value);

    // Appends a copy; neither text nor weight is checked.
    void add(const Comment& comment);
    const std::vector<Comment>& commentVariations() const;

    void skipCommented(bool skip);
    bool skipCommented() const;

    int version() const override;
    std::string className() const override;
    void toJson(nlohmann::json& value) const override;

protected:
    ActionTaskCommentSettings();

private:
    // Reads one object of "variations" on its own; one without text is dropped.
    void addVariation(const std::string& object);

    std::vector<Comment> comments_;
    bool skipCommented_;
};

} // namespace instagramcommunity
} // namespace velquor
