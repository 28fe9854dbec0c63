#include <gtest/gtest.h>

#include <velquor/Redaction.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/instagramcommunity/actions/ActionComment.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/actions/ActionRemoveComment.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Comment.h>

#include "PostActionTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

using boost::system::error_code;
using testkit::PostActionFault;
using testkit::PostActionRoute;

// Builds task settings from pairs of text and weight. An empty list is allowed and gives settings
// without variants, which the action must refuse.
boost::shared_ptr<ActionTaskCommentSettings> texts(std::vector<std::pair<std::string, int>> variants,
                                                   bool skipCommented = false)
{
    const auto settings = ActionTaskCommentSettings::create();
    for (const auto& variant : variants)
    {
        ActionTaskCommentSettings::Comment comment;
        comment.text = variant.first;
        comment.weight = variant.second;
        settings->add(comment);
    }
    settings->skipCommented(skipCommented);
    return settings;
}

class PostActionComment : public PostActionsFixture
{
protected:
    boost::shared_ptr<ActionComment> comment(const boost::shared_ptr<Photo>& post,
                                             const boost::shared_ptr<ActionTaskCommentSettings>& settings)
    {
        return ActionComment::create(core_, account_, post, settings);
    }
    std::vector<testkit::RecordedRequest> commentPosts() { return requests("POST", "/web/comments/"); }
};

TEST_F(PostActionComment, PostsTheEncodedTextWithTheReloadsToken)
{
    const auto photo = post("C1x", "2100");
    const ActionResult result = runOnce(comment(photo, texts({{"a b&c~'\xC3\xA9", 100}})));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_FALSE(result.error) << result.error.message();
    const auto posts = commentPosts();
    ASSERT_EQ(posts.size(), 1u);
    // The path takes the post's numeric id, while the reload further down goes by its code.
    EXPECT_EQ(posts[0].path(), "/web/comments/2100/add/");
    // Space, & and ~ are escaped, the apostrophe is left as it is, and the two UTF-8 bytes of the
    // accented letter are escaped one by one as %C3%A9.
    EXPECT_EQ(posts[0].body, "comment_text=a%20b%26c%7E'%C3%A9");
    EXPECT_EQ(posts[0].header("referer"), photo->url());
    const auto reloads = requests("GET", "/p/C1x/");
    // The assertion guards the index below, since an action that skipped the reload would leave
    // the list empty.
    ASSERT_FALSE(reloads.empty());
    // The token sent with the comment differs from the one the reload went out with, so it has to
    // come from the reload's answer. Keeping the older one would fail here.
    EXPECT_NE(posts[0].header("x-csrftoken"), reloads[0].cookie("csrftoken"));
    const auto added = actions_.addedComments();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].text, "a b&c~'\xC3\xA9");
    ASSERT_TRUE(result.comment);
    // The result carries the id the site gave the new comment.
    EXPECT_EQ(result.comment->id(), added[0].id);
    EXPECT_EQ(photo->commentedByMe(), boost::optional<bool>(true));
    // The page starts with three comments, and the action adds its own to the local count without
    // another reload.
    EXPECT_EQ(photo->commentsCount(), boost::optional<int>(4));
    ASSERT_TRUE(photo->user());
    // The mark is set on the post's author as well as on the post.
    EXPECT_EQ(photo->user()->commentedByMe(), boost::optional<bool>(true));

    // Commented already: skipped while the settings say so, else again.
    ActionResult again = runOnce(comment(photo, texts({{"x", 1}}, true)));
    EXPECT_EQ(again.status, ActionResultNotDone);
    EXPECT_EQ(again.error, make_error_code(error::general::action_skipped));
    // check() gives the same answer without a run, from what the record already knows.
    EXPECT_EQ(comment(photo, texts({{"x", 1}}, true))->check(),
              make_error_code(error::general::action_skipped));
    again = runOnce(comment(photo, texts({{"x", 1}}, false)));
    EXPECT_EQ(again.status, ActionResultDone);
    // Two in all: the first comment and this last one. The skipped run sent nothing.
    EXPECT_EQ(commentPosts().size(), 2u);
}

TEST_F(PostActionComment, NothingIsSentWhen)
{
    struct Case
    {
        const char* name;
        std::string code;
        boost::shared_ptr<ActionTaskCommentSettings> settings;
        ActionResultStatus status;
        error_code error;
    };
    const auto page = post("C2x", "2101");
    // The page is changed on the site only, so the action has to learn of it from its reload.
    changePage("C2x", [](testkit::StandInPostPage& p) { p.commentsDisabled = true; });
    post("C3x", "2102");
    const error_code skipped = make_error_code(error::general::action_skipped);
    // A post that cannot take a comment is skipped and counts as not done, while settings that
    // offer no text to choose are an error. Zero weights on every variant are as bad as having no
    // variants.
    const Case cases[] = {
        {"comments disabled", "C2x", texts({{"x", 1}}), ActionResultNotDone, skipped},
        {"post gone", "Gone2", texts({{"x", 1}}), ActionResultNotDone, skipped},
        {"all weights zero", "C3x", texts({{"x", 0}, {"y", 0}}), ActionResultError,
         make_error_code(error::general::invalid_argument)},
        {"no variants", "C3x", texts({}), ActionResultError,
         make_error_code(error::general::invalid_argument)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ActionResult result = runOnce(comment(Photo::create(core_, account_, c.code), c.settings));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_TRUE(commentPosts().empty());
    EXPECT_TRUE(logged(logLines(2, "action.comment"), "comment settings is invalid"));
    // The run worked through another Photo made for the same code, yet this earlier one sees what
    // the reload found.
    EXPECT_EQ(comment(page, texts({{"x", 1}}))->check(), skipped) << "the record now knows they are disabled";
}

TEST_F(PostActionComment, FailedReplies)
{
    // A failed HTTP status is passed on as its own code, whatever the body says or even if it is
    // not JSON. A reply whose body does not report success becomes the general unexpected error.
    struct Case
    {
        const char* name;
        PostActionFault fault;
        error_code error;
    };
    const error_code general2 = make_error_code(error::general::unexpected);
    const error_code http400(400, http::get_http_error_category());
    const Case cases[] = {
        {"spam", PostActionFault::Spam, http400},
        {"disabled by the site", PostActionFault::Disabled, http400},
        {"status fail", PostActionFault::Fail, general2},
        {"no status", PostActionFault::NoStatus, general2},
        {"429 as HTML", PostActionFault::TooManyAsHtml, error_code(429, http::get_http_error_category())},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++n;
        // Each case has a post of its own, E1x with id 2201 up to E5x with id 2205, so no mark or
        // count carries over from the case before.
        const auto photo = post("E" + std::to_string(n) + "x", std::to_string(2200 + n));
        actions_.setFault(PostActionRoute::Comment, c.fault);
        const auto action = comment(photo, texts({{"hello", 1}}));
        const ActionResult result = runOnce(action);
        EXPECT_EQ(result.status, ActionResultError);
        EXPECT_EQ(result.error, c.error) << result.error.message();
        // A failed comment must not mark the post, or a later run with skipCommented set would
        // pass it over.
        EXPECT_NE(photo->commentedByMe(), boost::optional<bool>(true));
        // The error is in the result only; the action's own status stays pending.
        EXPECT_EQ(action->status(), InstagramActionPending);
    }
}

TEST_F(PostActionComment, DebugModeAnswersUnsent)
{
    core_->setDebugMode(true);
    const auto photo = post("C4x", "2103");
    const ActionResult result = runOnce(comment(photo, texts({{"quiet", 1}})));
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_TRUE(commentPosts().empty());
    // The result still carries a comment with the chosen text, so callers can treat a debug run
    // like a real one.
    ASSERT_TRUE(result.comment);
    EXPECT_EQ(result.comment->text(), "quiet");
}

TEST_F(PostActionComment, StoredRecords)
{
    // No page is set up for this code: making, storing and describing an action need no request.
    const auto photo = Photo::create(core_, account_, "B1x");
    const auto three = texts({{"one", 1}, {"two", 2}, {"three", 3}});
    const auto action = comment(photo, three);
    // The texts are not in the record. Version 3 leaves them to the task's settings, which must be
    // supplied again when the action is read back.
    EXPECT_EQ(action->serialize(), R"({"photoCode":"B1x","version":3})");
    // Only the first text is shown, and the others are counted: three variants give "and 2 other",
    // a single one gives no such ending.
    EXPECT_EQ(action->brief(), "post: B1x, text: \"one\" and 2 other");
    EXPECT_EQ(comment(photo, texts({{"solo", 1}}))->brief(), "post: B1x, text: \"solo\"");
    // Without a post or settings create() returns null and does not throw.
    EXPECT_FALSE(comment(boost::shared_ptr<Photo>(), three));
    EXPECT_FALSE(ActionComment::create(core_, account_, photo, boost::shared_ptr<ActionTaskSettings>()));

    struct Case
    {
        const char* name;
        std::string json;
        bool withTaskSettings;
        // Empty when the record is refused; else the first text and the switch.
        std::string text;
        bool skip;
        // Text expected in the log when the record is refused, or null when it is accepted.
        const char* refusal;
    };
    const std::string v2settings =
        R"({"class":"ActionTaskCommentSettings","version":2,"skipCommentedPosts":true,)"
        R"("variations":[{"text":"from two","weight":5}]})";
    // A record without a version is read as version 1, with a single text of its own. Version 2
    // must embed its settings, and version 3 must have the task's and may not embed any. Keys
    // match in any letter case, and numbers and switches may be written as strings. Broken JSON is
    // refused for its missing photo code, like an empty record.
    const Case cases[] = {
        {"written here, with task settings", action->serialize(), true, "one", false, nullptr},
        {"written here, without", action->serialize(), false, "", false, "invalid argument"},
        {"version 1", R"({"photoCode":"B1x","text":"old","skipCommentedPosts":"true"})", false, "old", true,
         nullptr},
        {"version 1, letter case", R"({"PHOTOCODE":"B1x","Version":"1","TEXT":"old"})", false, "old", false,
         nullptr},
        {"version 2", R"({"version":"2","photoCode":"B1x","settings":)" + v2settings + "}", false, "from two",
         true, nullptr},
        {"version 2 without settings", R"({"version":"2","photoCode":"B1x"})", false, "", false,
         "can't create settings"},
        {"version 3 with settings", R"({"version":3,"photoCode":"B1x","settings":)" + v2settings + "}", true,
         "", false, "invalid settings"},
        {"version 4", R"({"version":4,"photoCode":"B1x"})", true, "", false, "Invalid version"},
        {"no post", R"({"version":3})", true, "", false, "Invalid photo code"},
        {"not JSON", "{\"version\":", true, "", false, "Invalid photo code"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto made =
            ActionFactory::get().create(InstagramActionType::Comment, core_, account_, c.json,
                                        c.withTaskSettings ? boost::shared_ptr<ActionTaskSettings>(three)
                                                           : boost::shared_ptr<ActionTaskSettings>());
        if (c.refusal)
        {
            // A refused record gives a null action, and only the log tells why.
            EXPECT_FALSE(made);
            EXPECT_TRUE(logged(logLines(2, "action.comment"), c.refusal));
            continue;
        }
        const auto kind = boost::dynamic_pointer_cast<ActionComment>(made);
        ASSERT_TRUE(kind);
        EXPECT_EQ(kind->photo()->code(), "B1x");
        // Stops the test before the index below if the settings came back empty.
        ASSERT_FALSE(kind->settings()->commentVariations().empty());
        EXPECT_EQ(kind->settings()->commentVariations()[0].text, c.text);
        EXPECT_EQ(kind->settings()->skipCommented(), c.skip);
    }
}

class PostActionRemoveComment : public PostActionsFixture
{
protected:
    boost::shared_ptr<ActionRemoveComment> removal(const boost::shared_ptr<Photo>& post,
                                                   const std::string& id)
    {
        // The comment record is made from whatever id it is given; a bad one is refused later, by
        // the action's check().
        return ActionRemoveComment::create(core_, account_, post, CommentImpl::create(core_, account_, id));
    }
    // Adding and deleting share this path prefix, so the filter would show either. Here only
    // deletes are sent.
    std::vector<testkit::RecordedRequest> deletes() { return requests("POST", "/web/comments/"); }
};

TEST_F(PostActionRemoveComment, DeletesByIdAndCounts)
{
    const auto photo = post("R1x", "17");
    const auto action = removal(photo, "178");
    EXPECT_FALSE(action->photo()) << "the post is held but not shown";
    const ActionResult result = runOnce(action);
    EXPECT_EQ(result.status, ActionResultDone);
    EXPECT_FALSE(result.error) << result.error.message();
    const auto posts = deletes();
    ASSERT_EQ(posts.size(), 1u);
    // The post's id comes first and the comment's second: 17, then 178.
    EXPECT_EQ(posts[0].path(), "/web/comments/17/delete/178/");
    EXPECT_TRUE(posts[0].body.empty());
    EXPECT_EQ(posts[0].header("referer"), photo->url());
    EXPECT_EQ(actions_.deletedComments().size(), 1u);
    // One less than the three the page starts with, taken off locally after the delete.
    EXPECT_EQ(photo->commentsCount(), boost::optional<int>(2));

    // The delete's own error: no not-found case, whatever the code.
    site_.setFault("POST", "/web/comments/*", testkit::RouteFault::NotFound, 1);
    const ActionResult failed = runOnce(removal(photo, "179"));
    // The fault hits the delete and not the reload. Where commenting on a missing post is skipped,
    // a 404 to the delete itself stays an error with its HTTP code.
    EXPECT_EQ(failed.status, ActionResultError);
    EXPECT_EQ(failed.error, error_code(404, http::get_http_error_category()));
    EXPECT_TRUE(logged(logLines(2, "action.comment"), "Failed, code: "));
    actions_.setFault(PostActionRoute::Delete, PostActionFault::Fail);
    // Here the body reports the failure, so the error is the general one and not an HTTP code.
    EXPECT_EQ(runOnce(removal(photo, "180")).error, make_error_code(error::general::unexpected));

    // A failing reply's body goes to the log cut and without its tokens.
    actions_.setFault(PostActionRoute::Delete, PostActionFault::Leaky);
    EXPECT_EQ(runOnce(removal(photo, "182")).error, error_code(500, http::get_http_error_category()));
    // Set once a matching line is found. Without it the loop would pass even if the reply had
    // never been logged.
    bool seen = false;
    for (const std::string& line : logLines(2, "action.comment"))
    {
        // The earlier failures left lines of the same kind, so the word from this reply's body
        // picks out the one to examine.
        if (line.find("Failed, code: ") == std::string::npos || line.find("page") == std::string::npos)
            continue;
        seen = true;
        EXPECT_EQ(line.find(testkit::kLeakedToken), std::string::npos) << line;
        // The 300 characters on top of the limit leave room for the text logged around the body.
        EXPECT_LT(line.size(), velquor::kLoggedTextLimit + 300u) << "the body is cut";
        EXPECT_NE(line.find(" bytes)"), std::string::npos) << "with its full length: " << line;
    }
    EXPECT_TRUE(seen);

    core_->setDebugMode(true);
    // Earlier runs in this test made deletes and reloads of the same post. They are cleared so
    // that the counts below belong to the debug run alone.
    site_.server().clearRequests();
    EXPECT_EQ(runOnce(removal(photo, "181")).status, ActionResultDone);
    EXPECT_TRUE(deletes().empty());
    EXPECT_EQ(requests("GET", "/p/R1x/").size(), 1u) << "the reload is still made";
}

TEST_F(PostActionRemoveComment, CommentIdsAndRecords)
{
    const auto photo = post("R2x", "18");
    const error_code invalid = make_error_code(error::general::invalid_argument);
    // Empty, with path parts, with a space, with a sign: the id becomes part of the request's
    // path, so none of these may get that far. The second would even change which path is asked
    // for.
    for (const std::string id : {"", "17/../x", "12 3", "-4"})
    {
        SCOPED_TRACE(id);
        const auto action = removal(photo, id);
        EXPECT_EQ(action->check(), invalid);
        const ActionResult result = runOnce(action);
        // A bad id counts as not done, unlike unusable comment settings, which end in an error.
        EXPECT_EQ(result.status, ActionResultNotDone);
        EXPECT_EQ(result.error, invalid);
    }
    // None of the four runs may have sent a delete.
    EXPECT_TRUE(deletes().empty());
    EXPECT_TRUE(logged(logLines(2, "action.comment"), "comment is empty or invalid"));

    const auto stored = removal(Photo::create(core_, account_, "B1x"), "178");
    // The record holds just the post's code and the comment's id, and needs no task settings to be
    // read back.
    EXPECT_EQ(stored->serialize(), R"({"photoCode":"B1x","commentId":"178"})");
    EXPECT_EQ(stored->brief(), "post: \"B1x\", comment id: 178");
    const auto made = boost::dynamic_pointer_cast<ActionRemoveComment>(
        ActionFactory::get().create(InstagramActionType::RemoveComment, core_, account_, stored->serialize(),
                                    boost::shared_ptr<ActionTaskSettings>()));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->comment()->id(), "178");
    // After reading back, the post is still reached through post() only, and photo() stays empty
    // as it does for a new action.
    EXPECT_EQ(made->post()->code(), "B1x");
    EXPECT_FALSE(made->photo());
    // An empty id and a missing one are refused alike, and the log line quotes the whole record.
    for (const std::string json : {R"({"photoCode":"B1x","commentId":""})", R"({"photoCode":"B1x"})"})
    {
        EXPECT_FALSE(
            ActionRemoveComment::create(core_, account_, json, boost::shared_ptr<ActionTaskSettings>()));
        EXPECT_TRUE(logged(logLines(2, "ActionRemoveComment"), json));
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
