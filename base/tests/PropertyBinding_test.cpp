/*
 * Checks how a binding copies a property between two objects: in which directions, through which
 * converter, and what happens when a value is invalid or a participant is destroyed. The objects
 * announce changes either by a signal of their own or by a notify signal carrying the property
 * name. Helpers hide that difference, so one table of modes runs over the four pairings. A
 * converter that counts its calls shows whether the binding reacted at all.
 */
#include <Base/PropertyBinding.h>

#include <functional>
#include <memory>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "TestItems.h"

namespace
{

using Base::PropertyBinding;
using Base::PropertyValueConverter;
using BaseTest::Item;
using BaseTest::NotifyItem;

// Adds 100 on the way to the destination and takes it off on the way back.
class OffsetConverter : public PropertyValueConverter
{
public:
    // The two directions shift the number differently, so a wrong direction shows in the result: 1
    // goes forward as 101, while 2 goes back as -98.
    QVariant convert(const QObject*, const QString& property, const QVariant& value) const override
    {
        ++calls;
        EXPECT_EQ(property, "rank");
        return value.toInt() + 100;
    }
    QVariant convertBack(QObject*, const QString& property, const QVariant& value) const override
    {
        ++calls;
        EXPECT_EQ(property, "rank");
        return value.toInt() - 100;
    }
    // Mutable because both conversions are const. The directions share one count, so zero means
    // neither ran.
    mutable int calls = 0;
};

class InvalidConverter : public PropertyValueConverter
{
public:
    QVariant convert(const QObject*, const QString&, const QVariant&) const override { return QVariant(); }
    QVariant convertBack(QObject*, const QString&, const QVariant&) const override { return QVariant(); }
};

// A rank holder announcing through a NOTIFY signal or by name.
std::unique_ptr<QObject> holder(bool notifyObject, int rank)
{
    if (notifyObject)
        return std::make_unique<NotifyItem>("n", rank);
    return std::make_unique<Item>("i", rank);
}

int rankOf(const QObject& o)
{
    return o.property("rank").toInt();
}

// holder() makes just these two types, so an object that is not a NotifyItem is cast to Item
// without a check. An object of an unrelated type would make that cast undefined.
void setRank(QObject& o, int rank)
{
    if (auto* n = qobject_cast<NotifyItem*>(&o))
        n->setRank(rank);
    else
        static_cast<Item&>(o).setRank(rank);
}

// Counts every announcement of a holder, whichever way it announces.
class Announcements
{
public:
    // The lambda keeps a pointer to this counter and the connection has no context object, so the
    // counter must stay in place and outlive the holder's announcements.
    explicit Announcements(QObject& o)
    {
        if (auto* n = qobject_cast<NotifyItem*>(&o))
            QObject::connect(n, &NotifyItem::propertyChanged, [this] { ++count; });
        else
            QObject::connect(static_cast<Item*>(&o), &Item::rankChanged, [this] { ++count; });
    }
    int count = 0;
};

struct ModeCase
{
    const char* what;
    PropertyBinding::Mode mode;
    bool converted;
    // (source, destination) after construction, after the source is set to 5,
    // after the destination is then set to 7.
    int built[2], sourceSet[2], destinationSet[2];
};

// Source starts at 1 and destination at 2, so the built pair tells which side was copied at
// construction. With the converter, one way to source starts with 2 - 100 = -98 and later gives 7
// - 100 = -93. In the one-way rows the destination keeps its own 7, since nothing is copied back
// and the source has not changed again.
const ModeCase modeCases[] = {
    {"one way", PropertyBinding::OneWay, false, {1, 1}, {5, 5}, {5, 7}},
    {"one way to source", PropertyBinding::OneWayToSource, false, {2, 2}, {5, 2}, {7, 7}},
    {"two way", PropertyBinding::TwoWay, false, {1, 1}, {5, 5}, {7, 7}},
    {"one way, converted", PropertyBinding::OneWay, true, {1, 101}, {5, 105}, {5, 7}},
    {"one way to source, converted", PropertyBinding::OneWayToSource, true, {-98, 2}, {5, 2}, {-93, 7}},
    // The destination's 7 goes back as -93 and echoes into the destination as 7.
    {"two way, converted", PropertyBinding::TwoWay, true, {1, 101}, {5, 105}, {-93, 7}},
};

TEST(PropertyBindingTest, ModesCopyInTheirDirectionsAndTheDestinationStaysSilent)
{
    for (const ModeCase& c : modeCases)
    {
        for (const bool notifySource : {false, true})
        {
            for (const bool notifyDestination : {false, true})
            {
                SCOPED_TRACE(testing::Message() << c.what << (notifySource ? ", notify-object source" : "")
                                                << (notifyDestination ? ", notify-object destination" : ""));
                auto source = holder(notifySource, 1);
                auto destination = holder(notifyDestination, 2);
                OffsetConverter converter;
                // Connected before the binding exists, so an announcement caused by the
                // constructor's copy would be counted too.
                Announcements fromDestination(*destination);
                PropertyBinding binding(destination.get(), "rank", source.get(), "rank", c.mode,
                                        c.converted ? &converter : nullptr);
                EXPECT_EQ(rankOf(*source), c.built[0]);
                EXPECT_EQ(rankOf(*destination), c.built[1]);

                setRank(*source, 5);
                EXPECT_EQ(rankOf(*source), c.sourceSet[0]);
                EXPECT_EQ(rankOf(*destination), c.sourceSet[1]);
                // Values written by the binding reach no observer of the destination.
                EXPECT_EQ(fromDestination.count, 0);

                // In the converted two-way case the echo writes the destination once more after
                // this; the count of 1 below shows that this write is silent too.
                setRank(*destination, 7);
                EXPECT_EQ(rankOf(*source), c.destinationSet[0]);
                EXPECT_EQ(rankOf(*destination), c.destinationSet[1]);
                EXPECT_EQ(fromDestination.count, 1); // the test's own change only
            }
        }
    }
}

TEST(PropertyBindingTest, DestroyingEitherSideResetsTheBinding)
{
    for (const bool sourceFirst : {true, false})
    {
        SCOPED_TRACE(sourceFirst ? "source first" : "destination first");
        auto source = std::make_unique<Item>("s", 1);
        auto destination = std::make_unique<Item>("d", 2);
        OffsetConverter converter;
        PropertyBinding binding(destination.get(), "rank", source.get(), "rank", PropertyBinding::TwoWay,
                                &converter);
        // Drops the conversion done at construction, so that a call made after the destruction
        // stands out.
        converter.calls = 0;
        (sourceFirst ? source : destination).reset();
        Item& survivor = sourceFirst ? *destination : *source;
        // The survivor still changes, but its partner is gone: no conversion may run and both
        // explicit updates report failure. The survivor is then destroyed before the binding,
        // whose destructor meets two dead objects.
        survivor.setRank(9);
        EXPECT_EQ(converter.calls, 0);
        EXPECT_FALSE(binding.updateDestination());
        EXPECT_FALSE(binding.updateSource());
        (sourceFirst ? destination : source).reset();
    }
}

TEST(PropertyBindingTest, NotifyObjectChangesOfOtherPropertiesAreIgnored)
{
    NotifyItem source("s", 1);
    Item destination("d", 2);
    OffsetConverter converter;
    PropertyBinding binding(&destination, "rank", &source, "rank", PropertyBinding::OneWay, &converter);
    converter.calls = 0;
    source.setName("other");
    source.emitPropertyChanged("Rank", 3, 1); // names compare case-sensitively
    EXPECT_EQ(converter.calls, 0);
    EXPECT_EQ(destination.rank(), 101);
}

TEST(PropertyBindingTest, ConverterLifetimes)
{
    Item source("s", 1);
    Item destination("d", 2);

    // A converter passed in: used while it lives, never deleted by the binding.
    auto converter = std::make_unique<OffsetConverter>();
    auto binding = std::make_unique<PropertyBinding>(&destination, "rank", &source, "rank",
                                                     PropertyBinding::OneWay, converter.get());
    EXPECT_EQ(destination.rank(), 101);
    converter.reset();
    // The binding outlives its converter and goes on copying values unchanged: 3 arrives as 3, not
    // 103.
    source.setRank(3);
    EXPECT_EQ(destination.rank(), 3);

    auto kept = std::make_unique<OffsetConverter>();
    // The one call counted below is the copy at construction, which writes 3 + 100 = 103 to the
    // destination.
    binding = std::make_unique<PropertyBinding>(&destination, "rank", &source, "rank",
                                                PropertyBinding::OneWay, kept.get());
    binding.reset();
    EXPECT_EQ(kept->calls, 1); // still alive and usable

    // Without one the binding makes and owns a plain converter.
    binding =
        std::make_unique<PropertyBinding>(&destination, "rank", &source, "rank", PropertyBinding::OneWay);
    // The plain converter passes 3 through, replacing the 103 left by the previous binding.
    EXPECT_EQ(destination.rank(), 3);
    // The owned converter is a QObject child of the binding, so it is found from there and deleted
    // with it; the QPointer then turns null.
    const QPointer<PropertyValueConverter> owned = binding->findChild<PropertyValueConverter*>();
    ASSERT_FALSE(owned.isNull());
    binding.reset();
    EXPECT_TRUE(owned.isNull());
}

TEST(PropertyBindingTest, InvalidValuesAreNeverWritten)
{
    Item source("s", 1);
    Item destination("d", 2);
    InvalidConverter invalid;
    // Two-way mode allows both directions, so the two failed updates come from the invalid value
    // alone.
    PropertyBinding refused(&destination, "rank", &source, "rank", PropertyBinding::TwoWay, &invalid);
    EXPECT_EQ(destination.rank(), 2);
    EXPECT_FALSE(refused.updateDestination());
    EXPECT_FALSE(refused.updateSource());

    // QObject::property gives an invalid QVariant for a name the object lacks, so the destination
    // keeps its 2 here as well.
    PropertyBinding missing(&destination, "rank", &source, "missing", PropertyBinding::OneWay);
    EXPECT_EQ(destination.rank(), 2);
    EXPECT_FALSE(missing.updateDestination());
    EXPECT_FALSE(missing.updateSource()); // not this mode's direction
}

} // namespace
