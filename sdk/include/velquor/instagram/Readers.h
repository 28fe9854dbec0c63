#pragma once

// Readers of Instagram's replies into the description records.
//
// The plain names read with the document parser (the V2 forms): they throw
// the JSON library's parse error for text that is not one JSON value and for
// a record that must be an object and is not; callers catch and log. The
// forms on a character buffer and the V1 names walk the raw text by key
// paths instead, throw nothing and return false when the text holds no JSON
// token. Replies nested deeper than 256 levels are refused by both.

#include "velquor/instagram/Descriptions.h"

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velquor
{
namespace instagram
{

// --- status of an action reply ----------------------------------------------
bool parseStatusJson(const std::string& text, StatusDescription& status);
bool parseStatusJsonV2(const std::string& text, StatusDescription& status);
// Fills the record in place; fields whose paths do not occur keep their values.
bool parseStatusJson(const char* text, int length, StatusDescription& status);
bool parseStatusJsonV1(const std::string& text, StatusDescription& status);

// --- one hashtag, one place (key paths) --------------------------------------
bool parseTagJson(const std::string& text, TagDescription& tag);
bool parseTagJson(const char* text, int length, TagDescription& tag);
bool parsePlaceJson(const std::string& text, PlaceDescription& place);
bool parsePlaceJson(const char* text, int length, PlaceDescription& place);

// --- users -------------------------------------------------------------------
bool parseUserJson(const std::string& text, UserDescription& user);
bool parseUserJson(const std::string& text, UserDescription& user,
                   std::vector<InstagramElementDescription>& posts);
bool parseUserJsonV2(const std::string& text, UserDescription& user);
bool parseUserJsonV2(const std::string& text, UserDescription& user,
                     std::vector<InstagramElementDescription>& posts);
// The users of a following, followers or likers reply and their paging.
bool parseUsersJson(const std::string& text, std::vector<UserDescription>& users,
                    PageInfoDescription& pageInfo);

// At most 12 posts are taken; the user is filled in place.
bool parseUserJson(const char* text, int length, UserDescription& user,
                   std::vector<InstagramElementDescription>& posts);
bool parseUserJson(const char* text, int length, UserDescription& user);
bool parseUserJsonV1(const std::string& text, UserDescription& user,
                     std::vector<InstagramElementDescription>& posts);
bool parseUserJsonV1(const std::string& text, UserDescription& user);

// --- posts and post lists ----------------------------------------------------
bool parseElementJson(const std::string& text, InstagramElementDescription& post);
bool parseElementJson(const std::string& text, InstagramElementDescription& post, bool update,
                      bool thumbnailFromDisplay);
bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post);
bool parseElementJsonV2(const std::string& text, InstagramElementDescription& post, bool update,
                        bool thumbnailFromDisplay);
// Every post list of the reply by kind; a kind already in the map stays.
bool parseMediaJson(const std::string& text, SearchPhotosResults& lists);
// The list of one kind; false, with the outputs untouched, when there is none.
bool parseMediaJson(const std::string& text, const SearchPhotosType& kind,
                    std::vector<InstagramElementDescription>& posts, PageInfoDescription& pageInfo);

bool parseElementJsonGraphql(const char* text, int length, InstagramElementDescription& post, bool update,
                             bool thumbnailFromDisplay);
bool parseElementJsonEx(const char* text, int length, InstagramElementDescription& post, bool update,
                        bool thumbnailFromDisplay);
bool parseElementJson(const char* text, int length, InstagramElementDescription& post);
bool parseElementJsonV1(const std::string& text, InstagramElementDescription& post);
bool parseElementJsonExV1(const std::string& text, InstagramElementDescription& post, bool update,
                          bool thumbnailFromDisplay);
bool parseMediaJson(const char* text, int length, std::vector<InstagramElementDescription>& posts,
                    PageInfoDescription& pageInfo);
bool parseMediaJsonV1(const std::string& text, std::vector<InstagramElementDescription>& posts,
                      PageInfoDescription& pageInfo);

// Sets inSidecar on the post and, recursively, on all its children.
void markAsSet(InstagramElementDescription& post);

// --- comments and paging -----------------------------------------------------
bool parseCommentJson(const std::string& text, CommentDescription& comment);
bool parseCommentJsonV2(const std::string& text, CommentDescription& comment);
bool parseCommentsJson(const std::string& text, std::vector<CommentDescription>& comments,
                       PageInfoDescription& pageInfo);
bool parseCommentsJsonV2(const std::string& text, std::vector<CommentDescription>& comments,
                         PageInfoDescription& pageInfo);
// Appends the comments of one comment-list value.
void parseCommentsInner(const nlohmann::json& value, std::vector<CommentDescription>& comments);
bool parsePageInfo(const std::string& text, PageInfoDescription& pageInfo);
bool parsePageInfoV2(const std::string& text, PageInfoDescription& pageInfo);

bool parseCommentJson(const char* text, int length, CommentDescription& comment);
bool parseCommentJsonV1(const std::string& text, CommentDescription& comment);
bool parseCommentsJson(const char* text, int length, std::vector<CommentDescription>& comments,
                       PageInfoDescription& pageInfo);
bool parseCommentsJsonV1(const std::string& text, std::vector<CommentDescription>& comments,
                         PageInfoDescription& pageInfo);
bool parsePageInfo(const char* text, int length, PageInfoDescription& pageInfo);
bool parsePageInfoV1(const std::string& text, PageInfoDescription& pageInfo);

// --- activity feed -----------------------------------------------------------
// The feed stays untouched when the reply holds none (filled stays false).
bool parseAcitityFeed(const std::string& text, ActivityFeedDescription& feed);
bool parseAcitityFeedV2(const std::string& text, ActivityFeedDescription& feed);
ActivityFeedDescription parseAcitityFeedV1(const std::string& text);
bool parseActivityElement(const char* text, int length, ActivityElementDescription& item);

// --- top search --------------------------------------------------------------
bool parseSearhResponseJson(const std::string& text, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags);
bool parseSearhResponseJsonV2(const std::string& text, std::vector<PlaceDescription>& places,
                              std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags);
// Appends to the lists.
bool parseSearhResponseJson(const char* text, int length, std::vector<PlaceDescription>& places,
                            std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags);
bool parseSearhResponseJsonV1(const std::string& text, std::vector<PlaceDescription>& places,
                              std::vector<UserDescription>& users, std::vector<TagDescription>& hashtags);

} // namespace instagram
} // namespace velquor
