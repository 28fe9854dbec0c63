#pragma once
// Comments of the site stand-in: posts whose comments come from a list set
// by the test (authors, times, threaded replies), served by the post page
// "/p/<code>/" (its media JSON after "media":) and by the comments query of
// "/graphql/query/", page by page with "first" and "after". Cursors carry a
// settable prefix, so a test can send characters that need escaping. Other
// queries and posts go to the stand-in's own lists.

#include <velquor/testkit/InstagramStandIn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor::testkit
{

struct StandInComment
{
    std::string id;
    std::string text;
    std::int64_t createdAt = 0;
    bool timeless = false; // no "created_at" at all
    std::string authorId;
    std::string authorName;
    // Served inside the comment's "edge_threaded_comments".
    std::vector<StandInComment> replies;
};

// The decoded variables of one comments query.
struct StandInCommentsQuery
{
    std::string shortCode;
    std::int64_t first = 0;
    std::optional<std::string> after;
};

class InstagramStandInComments
{
public:
    explicit InstagramStandInComments(InstagramStandIn& site);
    ~InstagramStandInComments();
    InstagramStandInComments(const InstagramStandInComments&) = delete;
    InstagramStandInComments& operator=(const InstagramStandInComments&) = delete;

    // `count` comments, oldest first, ids "<code>-<i>", authors "<n>" for n in
    // 7001 + (i % authors), a minute apart.
    static std::vector<StandInComment> generate(const std::string& shortCode, std::size_t count,
                                                std::size_t authors = 7);
    // Adds or replaces the post; its comments oldest first.
    void setComments(const std::string& shortCode, std::vector<StandInComment> comments);
    // The text before the position in every cursor ("cursor:" until set).
    void setCursorPrefix(std::string prefix);
    // The next `times` comment pages get this body (status 200) instead.
    void setRawPage(std::string body, std::size_t times = 1);
    // Replaces the post page of the code with this HTML; "" restores it.
    void setPostPage(const std::string& shortCode, std::string html);
    // Pages announce a next page but give no "end_cursor".
    void setDropEndCursor(bool on);

    // The reply to a comments query of a post held here; nullopt for any
    // other request (for a route that serves more than comments).
    std::optional<Reply> answer(StandInExchange& exchange);

    std::vector<StandInCommentsQuery> queries() const;
    std::size_t postPageRequests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velquor::testkit
