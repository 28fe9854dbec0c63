#pragma once

// Reading the description records from a parsed JSON value. Tolerant: a
// missing, null or mistyped member leaves the field at its default. A record
// that must be an object and is not fails with the JSON library's parse
// error 114 naming the record. Each function replaces its target as a whole.

#include "velquor/instagram/Descriptions.h"

#include <stdexcept>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagram
{

// A mobile story item that yields no image or video address.
class ParseStoryElementError : public std::runtime_error
{
public:
    ParseStoryElementError();
};

void from_json(const nlohmann::json& value, SimpleLocation& out);
void from_json(const nlohmann::json& value, UserDescription& out);
void from_json(const nlohmann::json& value, std::vector<UserDescription>& out);
// A post in the web (GraphQL) form. With `update` the read starts from the
// target's values, so members the reply lacks keep them.
void from_json(const nlohmann::json& value, InstagramElementDescription& out, bool update,
               bool thumbnailFromDisplay);
void from_json(const nlohmann::json& value, std::vector<InstagramElementDescription>& out);
// A story item in the mobile form.
void from_json(const nlohmann::json& value, InstagramElementDescription& out);
// A story item in the web form.
void from_json(const nlohmann::json& value, InstagramStoryElementDescription& out);
void from_json(const nlohmann::json& value, CommentDescription& out);
void from_json(const nlohmann::json& value, std::vector<CommentDescription>& out);
void from_json(const nlohmann::json& value, PlaceDescription& out);
void from_json(const nlohmann::json& value, TagDescription& out);
void from_json(const nlohmann::json& value, PageInfoDescription& out);
void from_json(const nlohmann::json& value, ActivityElementDescription& out);
void from_json(const nlohmann::json& value, std::vector<ActivityElementDescription>& out);
void from_json(const nlohmann::json& value, ActivityFeedDescription& out);
void from_json(const nlohmann::json& value, StatusDescription& out);

} // namespace instagram
} // namespace velquor
