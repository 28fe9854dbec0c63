/*
 * Checks that a blocker silences an object's signals while it lives and that its end unblocks
 * them, whatever the state was before and even if another blocker is still alive. The object is
 * referenced weakly, so it may be null or die first.
 */
#include <Base/SignalBlocker.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace
{

using Base::SignalBlocker;

TEST(SignalBlockerTest, BlocksForItsScopeAndAlwaysUnblocks)
{
    const struct
    {
        const char* what;
        bool blockedBefore;
    } cases[] = {{"unblocked object", false}, {"already blocked object", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QObject object;
        object.blockSignals(c.blockedBefore);
        int emitted = 0;
        QObject::connect(&object, &QObject::objectNameChanged, [&] { ++emitted; });
        {
            const SignalBlocker blocker(&object);
            EXPECT_TRUE(object.signalsBlocked());
            object.setObjectName("a");
        }
        EXPECT_EQ(emitted, 0);
        // Not restored: blockers do not remember the earlier state.
        EXPECT_FALSE(object.signalsBlocked());
        // The name has to differ from "a": setObjectName announces just a real change, and the
        // blocked call did store its value.
        object.setObjectName("b");
        EXPECT_EQ(emitted, 1);
    }
}

TEST(SignalBlockerTest, FirstBlockerToEndUnblocks)
{
    QObject object;
    const auto outer = std::make_unique<SignalBlocker>(&object);
    {
        const SignalBlocker inner(&object);
    }
    // The outer blocker is still alive here, but blocking is not counted, so the inner one's end
    // has already lifted it.
    EXPECT_FALSE(object.signalsBlocked());
}

TEST(SignalBlockerTest, NullOrDestroyedObjectIsLeftAlone)
{
    {
        const SignalBlocker blocker(nullptr);
    }
    auto object = std::make_unique<QObject>();
    auto blocker = std::make_unique<SignalBlocker>(object.get());
    object.reset();
    blocker.reset(); // would touch freed memory if the reference were not weak
    SUCCEED();
}

} // namespace
