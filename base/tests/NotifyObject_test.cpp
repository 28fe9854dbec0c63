/*
 * Checks that a NotifyObject sends one propertyChanged record per call, unchanged values and
 * unknown names included, and that a copied record outlives its sender.
 */
#include <Base/NotifyObject.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using Base::NotifyObject;
using Base::PropertyChangedSignalArgs;

TEST(NotifyObjectTest, AnnouncesEveryCallOnceWithItselfAsSender)
{
    // The spy keeps signal arguments as variants, which needs the record type known to the
    // meta-type system.
    qRegisterMetaType<PropertyChangedSignalArgs>();
    PropertyChangedSignalArgs kept;
    {
        NotifyObject object;
        QSignalSpy spy(&object, &NotifyObject::propertyChanged);
        // Unchanged values are announced too: deciding is the caller's job.
        object.emitPropertyChanged("title", 7, 7);
        object.emitPropertyChanged("noSuchProperty", "new", QVariant());
        ASSERT_EQ(spy.count(), 2);
        // Copied out so the record can be read after the object is gone.
        kept = spy.at(0).at(0).value<PropertyChangedSignalArgs>();
        EXPECT_EQ(kept.sender(), &object);
        EXPECT_EQ(spy.at(1).at(0).value<PropertyChangedSignalArgs>().property(), "noSuchProperty");
    }
    EXPECT_EQ(kept.sender(), nullptr);
    EXPECT_EQ(kept.property(), "title");
    EXPECT_EQ(kept.value(), QVariant(7));
    EXPECT_EQ(kept.oldValue(), QVariant(7));
}

} // namespace
