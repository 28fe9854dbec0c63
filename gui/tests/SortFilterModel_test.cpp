/*
 * Checks a model that filters and sorts the rows of a source model through lists of filter and
 * sorter objects. People sets up a small source with two switch filters and three sorters, and
 * numbers() reads the resulting order back as plain integers; Bare has neither, which shows the
 * defaults. Tests change a filter, the selected sorter or the sort order and compare the rows at
 * once, because the model updates without an event loop. Several attach a
 * QAbstractItemModelTester, which ends the program if the model breaks the rules for item models.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include "Base/NotifyList.h"
#include "Base/NotifyListModel.h"
#include "Gui/SortFilterModel.h"

namespace Gui
{
namespace
{

// Rows carry a number and a name; the filters and sorters look at those.
QSharedPointer<QObject> row(int number, const QString& name)
{
    auto object = QSharedPointer<QObject>::create();
    object->setProperty("number", number);
    object->setObjectName(name);
    return object;
}

// Expects an object: a null pointer would crash here, while an object without the property would
// give 0.
int number(QObject* object)
{
    return object->property("number").toInt();
}

// A list view model as a deriving class builds it.
class People : public SortFilterModel
{
public:
    People()
    {
        // Deliberately unsorted, so the source order 4, 1, 3, 2, 6 differs from what each sorter
        // produces.
        for (const auto& item : {row(4, "d"), row(1, "a"), row(3, "c"), row(2, "b"), row(6, "f")})
            source.append(item);
        // The last argument is the key. The second filter and the sorter by name have none, so
        // tests can see both cases.
        even = QSharedPointer<SwitchFilter>::create(
            "even", [](QObject* o) { return number(o) % 2 == 0; }, "even");
        small = QSharedPointer<SwitchFilter>::create("small", [](QObject* o) { return number(o) < 5; });
        for (const auto& filter : {even, small})
        {
            // Being in the list is one step and connectFilter() another: the tests rely on a
            // switched filter making the model filter again.
            filterList()->append(filter);
            connectFilter(filter.data());
        }
        for (const auto& sorter :
             {QSharedPointer<Sorter>::create(
                  "by number", [](QObject*a, QObject*b) { return number(a) < number(b); }, "number"),
              QSharedPointer<Sorter>::create("by name", [](QObject*a, QObject*b)
                                             { return a->objectName() < b->objectName(); }),
              QSharedPointer<Sorter>::create(
                  "reversed", [](QObject*a, QObject*b) { return number(a) > number(b); }, "reversed")})
            sorterList()->append(sorter);
        // Set last, when the filters and sorters are already in place.
        setSourceModel(&sourceModel);
    }

    QList<int> numbers() const
    {
        QList<int> result;
        // Counts the rows of the proxy, so filtered rows are missing and the order is the sorted
        // one.
        for (int r = 0; r < rowCount(); ++r)
            result << number(index(r, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>());
        return result;
    }

    Base::NotifyList source;
    // Has to stay below source, whose address it takes: members are built in this order and
    // destroyed in reverse.
    Base::NotifyListModel sourceModel{&source, QStringList()};
    QSharedPointer<SwitchFilter> even;
    QSharedPointer<SwitchFilter> small;
};

class Bare : public SortFilterModel
{
};

TEST(SortFilterModel, WithoutFiltersAndSortersRowsKeepTheSourceOrder)
{
    Base::NotifyList source;
    for (int n : {3, 1, 2})
        source.append(row(n, QString()));
    Base::NotifyListModel sourceModel(&source, QStringList());
    Bare model;
    // Declared after the model it watches, so it is gone before the model is.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSourceModel(&sourceModel);
    ASSERT_EQ(3, model.rowCount());
    EXPECT_EQ(3, number(model.index(0, 0).data(257).value<QObject*>()));
    EXPECT_EQ(0, model.filtersEnabledCount());
    EXPECT_FALSE(model.isResetAvailable());
    model.setSortOrder(Qt::DescendingOrder);
    // Descending turns the source order 3, 1, 2 around to 2, 1, 3, although no sorter is selected.
    EXPECT_EQ(2, number(model.index(0, 0).data(257).value<QObject*>()));
    EXPECT_EQ(3, number(model.index(2, 0).data(257).value<QObject*>()));
    // The changed direction alone is enough to make a reset available.
    EXPECT_TRUE(model.isResetAvailable());
    // Reset with no sorters still selects the first and goes back to ascending.
    model.reset();
    EXPECT_EQ(0, model.selectedSorterIndex());
    EXPECT_FALSE(model.isResetAvailable());
}

TEST(SortFilterModel, EnabledFiltersMustAllAccept)
{
    People model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(QList<int>({4, 1, 3, 2, 6}), model.numbers());
    QSignalSpy changed(&model, &SortFilterModel::filtersChanged);
    model.even->setEnabled(true);
    model.small->setEnabled(true);
    // 4, 2 and 6 are even and 6 is not below 5, so 4 and 2 remain, in source order.
    EXPECT_EQ(QList<int>({4, 2}), model.numbers());
    EXPECT_EQ(2, model.filtersEnabledCount());
    // One signal for each filter switched on.
    EXPECT_EQ(2, changed.count());
    EXPECT_TRUE(model.isResetAvailable());
    model.small->setEnabled(false);
    EXPECT_EQ(QList<int>({4, 2, 6}), model.numbers());
    EXPECT_EQ(1, model.filtersEnabledCount());
    // The source changing re-filters too.
    model.source.append(row(8, "h"));
    // 8 passes and 9 does not. The filter for small numbers is off by now, or 8 would be missing
    // too.
    model.source.append(row(9, "i"));
    EXPECT_EQ(QList<int>({4, 2, 6, 8}), model.numbers());
}

TEST(SortFilterModel, SelectedSorterOrdersInEitherDirection)
{
    People model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy selected(&model, &SortFilterModel::selectedSorterIndexChanged);
    model.setSelectedSorterIndex(0);
    EXPECT_EQ(QList<int>({1, 2, 3, 4, 6}), model.numbers());
    EXPECT_EQ("number", model.selectedSorterKey());
    model.setSortOrder(Qt::DescendingOrder);
    // The direction applies on top of the sorter and turns its result around.
    EXPECT_EQ(QList<int>({6, 4, 3, 2, 1}), model.numbers());
    model.setSelectedSorterIndex(1);
    // This sorter has no key, so the result is a null string. The direction stays descending when
    // the sorter changes.
    EXPECT_TRUE(model.selectedSorterKey().isNull());
    EXPECT_EQ(QList<int>({6, 4, 3, 2, 1}), model.numbers());

    // Beyond the list: kept, the default order (the source's) applies; negative: ignored.
    model.setSortOrder(Qt::AscendingOrder);
    model.setSelectedSorterIndex(5);
    EXPECT_EQ(5, model.selectedSorterIndex());
    EXPECT_EQ(QList<int>({4, 1, 3, 2, 6}), model.numbers());
    EXPECT_TRUE(model.selectedSorterKey().isNull());
    model.setSelectedSorterIndex(-1);
    EXPECT_EQ(5, model.selectedSorterIndex());
    // Three changes, to 0, 1 and 5; the ignored -1 sends none.
    EXPECT_EQ(3, selected.count());
}

TEST(SortFilterModel, ResetTurnsFiltersOffAndSelectsTheFirstSorter)
{
    People model;
    // The first sorter in ascending order with all filters off is the state a reset leads to, so
    // there is nothing to undo yet.
    model.setSelectedSorterIndex(0);
    QSignalSpy selected(&model, &SortFilterModel::selectedSorterIndexChanged);
    QSignalSpy changed(&model, &SortFilterModel::filtersChanged);
    QSignalSpy order(&model, &SortFilterModel::sortOrderChanged);
    // Already reset: only the filters' own resets, which change nothing.
    EXPECT_FALSE(model.isResetAvailable());
    model.reset();
    // Counts cannot be negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(0, selected.count() + changed.count() + order.count());

    model.setSelectedSorterIndex(2);
    model.even->setEnabled(true);
    EXPECT_TRUE(model.isResetAvailable());
    // The third sorter compares with greater-than, so ascending order already gives the largest
    // number first.
    EXPECT_EQ(QList<int>({6, 4, 2}), model.numbers());
    selected.clear();
    changed.clear();
    model.reset();
    EXPECT_EQ(1, selected.count());
    EXPECT_EQ(0, model.selectedSorterIndex());
    EXPECT_FALSE(model.even->isEnabled());
    // Only one filter was on, and switching one gives a single signal elsewhere, so the reset adds
    // another. Code that listens must cope with being called twice.
    EXPECT_EQ(2, changed.count());
    EXPECT_EQ(QList<int>({1, 2, 3, 4, 6}), model.numbers());
    EXPECT_FALSE(model.isResetAvailable());
}

// A filter of another kind than the switch.
class RangeFilter : public Filter
{
public:
    RangeFilter() : Filter("range", QString()) {}
    QString type() const override { return "rangefilter"; }
    // Off and accepting everything, so it affects neither the rows nor the number of enabled
    // filters.
    bool isEnabled() const override { return false; }
    bool filter(QObject*) const override { return true; }
    void reset() override {}
    std::vector<std::pair<std::string, std::string>> attributes() const override { return {}; }
};

TEST(SortFilterModel, FilterListsSplitIntoBasicAndAdvanced)
{
    People model;
    // These two are only listed and not connected, which is enough for the counts below.
    model.filterList()->append(QSharedPointer<SwitchFilter>::create("odd", [](QObject*) { return true; }));
    model.filterList()->append(QSharedPointer<RangeFilter>::create());
    EXPECT_EQ(4, model.filtersCount());
    EXPECT_EQ(3, model.sortersCount());
    // The three switches, two from the constructor and the one added here, are the basic filters;
    // the range filter alone is advanced.
    EXPECT_EQ(3, model.filters()->rowCount());
    EXPECT_EQ(1, model.advancedFilters()->rowCount());
    EXPECT_EQ(3, model.sorters()->rowCount());
}

TEST(SortFilterModel, RowsWithoutObjectsSortBySourceRow)
{
    // A source whose role 257 is empty.
    QStandardItemModel source;
    Bare model;
    for (const char* text : {"c", "a", "b"})
        source.appendRow(new QStandardItem(text));
    // It calls every pair equal, so any order in the result has to come from the source rows.
    model.sorterList()->append(
        QSharedPointer<Sorter>::create("any", [](QObject*, QObject*) { return false; }));
    model.setSourceModel(&source);
    model.setSelectedSorterIndex(0);
    model.setSortOrder(Qt::DescendingOrder);
    // The source order c, a, b turned around puts b first and c last.
    EXPECT_EQ("b", model.index(0, 0).data().toString());
    EXPECT_EQ("c", model.index(2, 0).data().toString());
}

TEST(SwitchFilter, AttributesAndDescriptions)
{
    SwitchFilter keyless("plain", [](QObject*) { return true; });
    // Without a key there is no name to store the state under, so the filter has no attributes.
    EXPECT_TRUE(keyless.attributes().empty());
    EXPECT_FALSE(keyless.key());
    SwitchFilter keyed(
        "keyed", [](QObject*) { return true; }, "private");
    keyed.setEnabled(true);
    ASSERT_EQ(1u, keyed.attributes().size());
    // The state is written as text under the key.
    EXPECT_EQ(std::make_pair(std::string("private"), std::string("true")), keyed.attributes().front());
    QSignalSpy changed(&keyed, &Filter::filterChanged);
    keyed.reset();
    // The second reset finds the filter already off and stays silent.
    keyed.reset();
    EXPECT_EQ(1, changed.count());
    EXPECT_FALSE(keyed.hasDescription());
    keyed.setDescription("Private", "Only private accounts");
    EXPECT_TRUE(keyed.hasDescription());
    EXPECT_EQ("Only private accounts", keyed.description().text);
    // QML writes the switch through its property.
    keyed.setProperty("enabled", true);
    EXPECT_TRUE(keyed.isEnabled());
}

} // namespace
} // namespace Gui
