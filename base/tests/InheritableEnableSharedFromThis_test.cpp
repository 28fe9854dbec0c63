/*
 * Checks that an object can hand out shared pointers to itself at two levels of a class hierarchy,
 * each typed for its own level. SchedulerAccount has the base both through Account and directly,
 * and a single QSharedPointer owner must serve both.
 */
#include <Base/InheritableEnableSharedFromThis.h>

#include <QObject>

#include <gtest/gtest.h>

namespace
{

class Account : public QObject, public Base::InheritableEnableSharedFromThis<Account>
{
};

// Both bases bring in a sharedFromThis, which would make the call ambiguous; the using declaration
// picks the one typed for this class.
class SchedulerAccount : public Account, public Base::InheritableEnableSharedFromThis<SchedulerAccount>
{
public:
    using Base::InheritableEnableSharedFromThis<SchedulerAccount>::sharedFromThis;
};

TEST(InheritableEnableSharedFromThisTest, EachLevelGetsItsOwnTypeFromTheOneOwner)
{
    QSharedPointer<Account> owner(new SchedulerAccount);
    auto* derived = static_cast<SchedulerAccount*>(owner.data());

    const QSharedPointer<SchedulerAccount> fromDerived = derived->sharedFromThis();
    const QSharedPointer<Account> fromBase = owner->sharedFromThis();
    const QSharedPointer<const SchedulerAccount> fromConst =
        static_cast<const SchedulerAccount*>(derived)->sharedFromThis();
    ASSERT_EQ(fromDerived.data(), derived);
    EXPECT_EQ(fromBase.data(), owner.data());
    EXPECT_EQ(fromConst.data(), derived);

    // Shares ownership: the object outlives its first owner.
    QWeakPointer<Account> watch = owner;
    // The pointers made above now hold the object alone.
    owner.reset();
    EXPECT_FALSE(watch.isNull());
    EXPECT_EQ(fromDerived->sharedFromThis(), fromDerived);
}

TEST(InheritableEnableSharedFromThisTest, NullWithoutSharedOwner)
{
    SchedulerAccount onStack;
    // An object without a QSharedPointer owner gives a null pointer.
    EXPECT_TRUE(onStack.sharedFromThis().isNull());
    Account plain;
    EXPECT_TRUE(plain.sharedFromThis().isNull());

    // A base-only object never turns into the derived type.
    QSharedPointer<Account> base(new Account);
    EXPECT_EQ(base->sharedFromThis(), base);
}

} // namespace
