/*
 * Checks the order in which an action runs its handler and emits its signals, and that a disabled
 * one does neither when triggered. The handler and the connections append to one list, so a single
 * comparison covers both which calls came and in what order.
 */
#include <Base/Action.h>

#include <QMetaProperty>

#include <gtest/gtest.h>

namespace
{

using Base::Action;

TEST(ActionTest, TriggerRunsTheHandlerThenAnnouncesWhileEnabled)
{
    QStringList events;
    Action action([&] { events << "handler"; });
    QObject::connect(&action, &Action::triggered, [&] { events << "triggered"; });
    QObject::connect(&action, &Action::enabledChanged,
                     [&] { events << "enabled " + QString::number(action.isEnabled()); });

    EXPECT_TRUE(action.isEnabled());
    // It is enabled already, so no "enabled 1" may show up in the list below.
    action.setEnabled(true);
    action.trigger();
    EXPECT_EQ(events, QStringList({"handler", "triggered"}));

    events.clear();
    action.setEnabled(false);
    action.setEnabled(false);
    action.trigger();
    EXPECT_EQ(events, QStringList({"enabled 0"}));

    events.clear();
    action.setEnabled(true);
    // Called by name through the meta-object, which fails unless trigger is a slot or invokable.
    ASSERT_TRUE(QMetaObject::invokeMethod(&action, "trigger"));
    EXPECT_EQ(events, QStringList({"enabled 1", "handler", "triggered"}));
}

TEST(ActionTest, WithoutHandlerOnlyAnnounces)
{
    Action action;
    int triggered = 0;
    QObject::connect(&action, &Action::triggered, [&] { ++triggered; });
    action.trigger();
    EXPECT_EQ(triggered, 1);
    // QML reads enabled but cannot set it.
    const QMetaProperty enabled =
        action.metaObject()->property(action.metaObject()->indexOfProperty("enabled"));
    EXPECT_FALSE(enabled.isWritable());
}

} // namespace
