// Random operations on a list under Qt's own model checker, directly and
// through a sorting, filtering proxy, compared with the list after each step.
#include <Base/NotifyListModel.h>

#include <random>
#include <vector>

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <Base/NotifyList.h>

#include "TestItems.h"

namespace
{

using Base::NotifyList;
using Base::NotifyListModel;
using BaseTest::Item;
using BaseTest::NotifyItem;

// The model numbers its roles in the order of the names given to its constructor, "name" before
// "rank"; changing that list means changing these two constants.
const int NameRole = 258;
const int RankRole = 259;

class Stress
{
public:
    // The fixed seed makes a run repeat the same sequence of operations, so the step number
    // reported on a failure can be reached again.
    Stress() : random_(20261213)
    {
        // Items are shared by the pool, so removed ones live on and keep changing.
        for (int i = 0; i < 60; ++i)
        {
            const QString name = QString("n%1").arg(i);
            // Half the pool is of each item type, so both ways of announcing a change are
            // exercised. Ranks run from 0 to 6 over 60 items, which gives the sorting proxy many
            // ties.
            if (i % 2)
                pool_.push_back(QSharedPointer<NotifyItem>::create(name, i % 7));
            else
                pool_.push_back(QSharedPointer<Item>::create(name, i % 7));
        }
    }

    // Gives 0 to size - 1, so size must be at least 1.
    int pick(int size) { return std::uniform_int_distribution<int>(0, size - 1)(random_); }
    QSharedPointer<QObject> anyItem() { return pool_[pick(int(pool_.size()))]; }
    // An object held in two rows refreshes only its first row, which a
    // sorting proxy cannot follow: the list holds each object once here.
    QSharedPointer<QObject> freshItem(const NotifyList& list, const NotifyList::Items& taken = {})
    {
        // Draws again until the object is in neither the list nor taken. It ends only while the
        // pool still has such an object, which is why the pool is larger than the size at which
        // step stops appending.
        for (;;)
        {
            QSharedPointer<QObject> item = anyItem();
            if (list.indexOf(item) < 0 && !taken.contains(item))
                return item;
        }
    }
    NotifyList::Items block(const NotifyList& list)
    {
        NotifyList::Items items;
        // One to four items; handing over those already chosen keeps the block free of duplicates
        // within itself as well as against the list.
        for (int n = 1 + pick(4); n > 0; --n)
            items << freshItem(list, items);
        return items;
    }
    // A position usually inside the list, sometimes just outside it.
    int position(const NotifyList& list) { return pick(list.count() + 2) - 1; }

    void setName(QObject* object, const QString& name)
    {
        // Tries the notify type first; the static_cast in the other branch is valid only because
        // the pool holds no third type.
        if (auto* n = qobject_cast<NotifyItem*>(object))
            n->setName(name);
        else
            static_cast<Item*>(object)->setName(name);
    }
    void setRank(QObject* object, int rank)
    {
        if (auto* n = qobject_cast<NotifyItem*>(object))
            n->setRank(rank);
        else
            static_cast<Item*>(object)->setRank(rank);
    }

    // Carries out one random operation: a change to the list's structure, or a change to a pool
    // object that may or may not be in the list. Some draws do nothing, for example an append
    // while the list is large.
    void step(NotifyList& list)
    {
        // Grow while small, shrink while large.
        const bool large = list.count() > 40;
        switch (pick(16))
        {
        case 0:
            if (!large)
                list.append(freshItem(list));
            break;
        case 1:
            if (!large)
                list.append(block(list));
            break;
        case 2:
            // Half the time the item is null. expectMirrors dereferences the items it reads, so
            // the list must not take a null in.
            if (!large)
                list.prepend(pick(2) ? freshItem(list) : NotifyList::Item());
            break;
        case 3:
            if (!large)
                list.prepend(block(list));
            break;
        case 4:
            // With three items, position gives -1 to 3, so the list is also asked to handle
            // indexes on either side of its rows, here and in the cases below that use it.
            list.insert(position(list), freshItem(list));
            break;
        case 5:
            list.replace(position(list), freshItem(list));
            break;
        case 6:
        case 7:
            list.remove(position(list));
            break;
        case 8:
            // pick needs a size of at least 1, and erase needs an iterator to an existing item.
            if (!list.isEmpty())
                list.erase(list.begin() + pick(list.count()));
            break;
        case 9:
            list.move(position(list), position(list));
            break;
        case 10:
            list.swap(position(list), position(list));
            break;
        case 11:
            // One chance in 320 per step, or about 31 times in 10,000 steps; more often would keep
            // the list too short to be interesting.
            if (pick(20) == 0)
                list.clear();
            break;
        case 12:
        case 13:
            // Drawn from the whole pool, so it also changes items that were removed earlier, which
            // must no longer affect a row.
            setRank(anyItem().data(), pick(7));
            break;
        case 14:
        {
            // Names starting with "x" are filtered out by the proxy.
            QObject* object = anyItem().data();
            QString name = object->property("name").toString();
            // Toggles the first letter, so "n5" becomes "x5" and leaves the proxy, and a later
            // draw brings it back.
            name[0] = name[0] == 'n' ? 'x' : 'n';
            setName(object, name);
            break;
        }
        case 15:
            // Asks for a refresh without a change of value; a plain Item gives a null cast and the
            // step does nothing.
            if (auto* n = qobject_cast<NotifyItem*>(anyItem().data()))
                emit n->updateRequested();
            break;
        }
    }

private:
    std::mt19937 random_;
    std::vector<QSharedPointer<QObject>> pool_;
};

// Compares the model row by row with the list, then the proxy with what filtering and sorting
// should leave. A failed ASSERT only returns from this function, so the caller has to look for a
// fatal failure itself.
void expectMirrors(const NotifyList& list, const QAbstractItemModel& model, const QAbstractItemModel& proxy)
{
    ASSERT_EQ(model.rowCount(), list.count());
    int visible = 0;
    for (int row = 0; row < list.count(); ++row)
    {
        const QModelIndex index = model.index(row, 0);
        ASSERT_EQ(index.data(NotifyListModel::ObjectRole).value<QObject*>(), list.at(row).data())
            << "row " << row;
        ASSERT_EQ(index.data(RankRole), list.at(row)->property("rank"));
        // Adds 1 for a name the filter lets through, which gives the row count expected of the
        // proxy.
        visible += list.at(row)->property("name").toString().startsWith('n');
    }
    ASSERT_EQ(proxy.rowCount(), visible);
    for (int row = 0; row < proxy.rowCount(); ++row)
    {
        const QModelIndex index = proxy.index(row, 0);
        ASSERT_TRUE(index.data(NameRole).toString().startsWith('n'));
        if (row > 0)
        {
            // Comparing neighbours is enough to prove the whole order; equal ranks are allowed, as
            // their order among themselves is not checked.
            ASSERT_LE(proxy.index(row - 1, 0).data(RankRole).toInt(), index.data(RankRole).toInt());
        }
    }
}

TEST(NotifyListModelStressTest, RandomChangesKeepModelAndProxyConsistent)
{
    // Declared in order of dependence: the testers go first at the end, then the proxy, the model
    // and the list they refer to.
    NotifyList list;
    NotifyListModel model(&list, {"name", "rank"});
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(RankRole);
    proxy.setFilterRole(NameRole);
    proxy.setFilterRegularExpression(QRegularExpression("^n"));
    // Makes the proxy sort and filter again when source data changes; sort(0) is needed as well,
    // since a proxy has no sort column until it is called.
    proxy.setDynamicSortFilter(true);
    proxy.sort(0);
    // In Fatal mode a broken model rule ends the program at the operation that caused it, before
    // expectMirrors gets to run.
    QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    Stress stress;
    for (int i = 0; i < 10000; ++i)
    {
        stress.step(list);
        expectMirrors(list, model, proxy);
        // Stops at the first mismatch, since the steps after it would only repeat the failure.
        if (testing::Test::HasFatalFailure())
        {
            ADD_FAILURE() << "after step " << i;
            return;
        }
    }
}

} // namespace
