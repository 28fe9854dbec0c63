/*
 * Holds the JSON text written by the comment settings and the user interaction settings to exact
 * strings, so a change in member order, names, escaping or version shows as a failure. Members
 * come in alphabetical order. The comment settings are checked alone first and then nested in the
 * interaction settings, where their own text appears unchanged as one member. Only writing is
 * covered; nothing is read back.
 */
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

// Adds the comments one by one in the order given, which is also their order in the text.
boost::shared_ptr<ActionTaskCommentSettings> comments(bool skip,
                                                      std::vector<ActionTaskCommentSettings::Comment> all)
{
    const boost::shared_ptr<ActionTaskCommentSettings> settings = ActionTaskCommentSettings::create();
    settings->skipCommented(skip);
    for (const ActionTaskCommentSettings::Comment& comment : all)
        settings->add(comment);
    return settings;
}

TEST(ActionTaskSettingsWriterTest, CommentSettingsText)
{
    struct Case
    {
        const char* name;
        boost::shared_ptr<ActionTaskCommentSettings> settings;
        std::string text;
    };
    // The last case expects the umlaut as its two raw UTF-8 bytes, while quotes, line breaks and
    // backslashes are escaped. It also shows that equal texts are not merged, and that an empty
    // text and a negative weight are kept.
    const Case cases[] = {
        {"defaults: no variations member", ActionTaskCommentSettings::create(),
         R"({"class":"ActionTaskCommentSettings","skipCommentedPosts":0,"version":2})"},
        {"skipping on, one variation", comments(true, {{"Nice", 3}}),
         R"({"class":"ActionTaskCommentSettings","skipCommentedPosts":1,"variations":[{"text":"Nice","weight":3}],"version":2})"},
        {"variations in order, unchecked values, escapes only where JSON needs them",
         comments(false, {{"Schön \"so\"\n\\", 0}, {"", -5}, {"Schön \"so\"\n\\", 100}}),
         "{\"class\":\"ActionTaskCommentSettings\",\"skipCommentedPosts\":0,\"variations\":["
         "{\"text\":\"Sch\xC3\xB6n \\\"so\\\"\\n\\\\\",\"weight\":0},{\"text\":\"\",\"weight\":-5},"
         "{\"text\":\"Sch\xC3\xB6n \\\"so\\\"\\n\\\\\",\"weight\":100}],\"version\":2}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.settings->serialize(), c.text);
        EXPECT_EQ(c.settings->className(), "ActionTaskCommentSettings");
        EXPECT_EQ(c.settings->version(), 2);
    }
}

TEST(ActionTaskSettingsWriterTest, InteractUserSettingsText)
{
    const boost::shared_ptr<ActionTaskInteractUserSettings> defaults =
        ActionTaskInteractUserSettings::create();
    // Missing comment settings are written as null, unlike an empty list of variations, which is
    // left out altogether.
    EXPECT_EQ(
        defaults->serialize(),
        R"({"actionType":0,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":1,"version":3})");
    EXPECT_EQ(defaults->className(), "ActionTaskInteractUserSettings");
    EXPECT_EQ(defaults->version(), 3);

    const boost::shared_ptr<ActionTaskCommentSettings> nested = comments(true, {{"Nice", 3}});
    const boost::shared_ptr<ActionTaskInteractUserSettings> settings =
        ActionTaskInteractUserSettings::create();
    settings->actionType(InteractActionComment);
    settings->lastPhotosCount(3);
    settings->commentSettings(nested);
    // The expected text is built around nested->serialize(), so this checks the embedding alone;
    // the nested text itself is covered by the test above. InteractActionComment is written as its
    // number, 2.
    EXPECT_EQ(settings->serialize(),
              R"({"actionType":2,"class":"ActionTaskInteractUserSettings","commentSettings":)" +
                  nested->serialize() + R"(,"lastPhotosCount":3,"version":3})");

    // The nested settings are shared, not copied: a later change shows.
    nested->skipCommented(false);
    EXPECT_EQ(settings->commentSettings(), nested);
    EXPECT_NE(settings->serialize().find(R"("skipCommentedPosts":0)"), std::string::npos);

    // Values outside the named kinds and counts are written as given.
    settings->actionType(static_cast<InteractActionType>(7));
    settings->lastPhotosCount(-4);
    // A null pointer takes the nested settings away again, and the member goes back to null.
    settings->commentSettings(boost::shared_ptr<ActionTaskCommentSettings>());
    EXPECT_EQ(
        settings->serialize(),
        R"({"actionType":7,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":-4,"version":3})");
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
