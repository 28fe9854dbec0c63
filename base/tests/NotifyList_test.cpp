/*
 * Checks that an effective change of a NotifyList is announced by one record before and one after
 * it, that refused or empty changes stay silent, and that lookups, iterators and item lifetimes
 * hold around those signals. For each row of the table a fresh list is filled, a Recorder
 * attached, the change made, and both records compared with the expected fields. Other tests
 * attach their own handlers, and one compares indexOf with a plain scan over many random changes.
 */
#include <Base/NotifyList.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include "TestItems.h"

namespace
{

using Base::ListChangedSignalArgs;
using Base::NotifyList;
using BaseTest::fill;
using BaseTest::item;
using BaseTest::names;
using Action = ListChangedSignalArgs::Action;

// Every signal of a list with what its handler saw of the contents.
struct Seen
{
    bool before;
    ListChangedSignalArgs args;
    // Read inside the handler, so it shows whether the signal came before or after the contents
    // changed.
    QString contents;
    int count;
};

class Recorder
{
public:
    explicit Recorder(NotifyList& list)
    {
        QObject::connect(&list, &NotifyList::listAboutToBeChanged, &list,
                         [this, &list](const ListChangedSignalArgs& args) {
                             // The stored copy of the record holds shared pointers, so items that
                             // left the list stay alive as long as this recorder does.
                             seen.push_back({true, args, names(list), list.count()});
                         });
        QObject::connect(&list, &NotifyList::listChanged, &list,
                         [this, &list](const ListChangedSignalArgs& args) {
                             seen.push_back({false, args, names(list), list.count()});
                         });
    }
    std::vector<Seen> seen;
};

// One change and the record it must send. `start` and `after` are comma-separated names, and an
// index of -1 means that side has no position. In rows with action 0 the four fields after it are
// fillers that the test doesn't read.
struct ChangeCase
{
    const char* what;
    QString start;
    std::function<void(NotifyList&)> change;
    QString after;
    // Expected record; action 0 means nothing may be emitted.
    int action;
    int index;
    QString items;
    int oldIndex;
    QString oldItems;
};

// `index` and `items` tell where things are after the change, `oldIndex` and `oldItems` where they
// were: move(0, 2) on A,B,C gives A at 2 and A at 0. A swap differs: `items` is what ends at
// `index` and `oldItems` what ends at `oldIndex`, so swap(0, 2) gives A at 2 and C at 0. A clear
// has no positions and lists the lost items as old.
const ChangeCase changeCases[] = {
    {"append to three", "A,B,C", [](NotifyList& l) { l.append(item("D")); }, "A,B,C,D", Action::Add, 3, "D",
     -1, ""},
    {"insert into empty", "", [](NotifyList& l) { l.insert(0, item("A")); }, "A", Action::Add, 0, "A", -1,
     ""},
    {"insert in the middle", "A,B,C", [](NotifyList& l) { l.insert(1, item("D")); }, "A,D,B,C", Action::Add,
     1, "D", -1, ""},
    {"insert at end", "A,B", [](NotifyList& l) { l.insert(2, item("C")); }, "A,B,C", Action::Add, 2, "C", -1,
     ""},
    {"append block", "A,B",
     [](NotifyList& l) {
         // A block is one Add with the index of its first item: C and D land at 2 and 3, so the
         // index is 2.
         l.append({item("C"), item("D")});
     },
     "A,B,C,D", Action::Add, 2, "C,D", -1, ""},
    {"prepend one", "B,C", [](NotifyList& l) { l.prepend(item("A")); }, "A,B,C", Action::Add, 0, "A", -1, ""},
    {"prepend block", "C",
     [](NotifyList& l) {
         // The block keeps its order in front, A before B; prepending its items one by one would
         // give B,A,C.
         l.prepend({item("A"), item("B")});
     },
     "A,B,C", Action::Add, 0, "A,B", -1, ""},
    {"replace", "A,B,C", [](NotifyList& l) { l.replace(1, item("D")); }, "A,D,C", Action::Replace, 1, "D", 1,
     "B"},
    {"remove", "A,B,C", [](NotifyList& l) { l.remove(1); }, "A,C", Action::Remove, -1, "", 1, "B"},
    {"erase last", "A,B,C", [](NotifyList& l) { l.erase(l.begin() + 2); }, "A,B", Action::Remove, -1, "", 2,
     "C"},
    {"move down", "A,B,C", [](NotifyList& l) { l.move(0, 2); }, "B,C,A", Action::Move, 2, "A", 0, "A"},
    {"move up", "A,B,C", [](NotifyList& l) { l.move(2, 0); }, "C,A,B", Action::Move, 0, "C", 2, "C"},
    {"move one down", "A,B,C", [](NotifyList& l) { l.move(0, 1); }, "B,A,C", Action::Move, 1, "A", 0, "A"},
    {"swap", "A,B,C", [](NotifyList& l) { l.swap(0, 2); }, "C,B,A", Action::Swap, 2, "A", 0, "C"},
    {"clear", "A,B", [](NotifyList& l) { l.clear(); }, "", Action::Reset, -1, "", -1, "A,B"},

    // Nothing to do.
    {"append empty block", "A", [](NotifyList& l) { l.append(NotifyList::Items()); }, "A", 0, 0, "", 0, ""},
    {"prepend empty block", "A", [](NotifyList& l) { l.prepend(NotifyList::Items()); }, "A", 0, 0, "", 0, ""},
    {"clear empty", "", [](NotifyList& l) { l.clear(); }, "", 0, 0, "", 0, ""},
    {"move in place", "A,B,C", [](NotifyList& l) { l.move(2, 2); }, "A,B,C", 0, 0, "", 0, ""},
    {"swap in place", "A,B,C", [](NotifyList& l) { l.swap(1, 1); }, "A,B,C", 0, 0, "", 0, ""},
    {"erase end", "A,B", [](NotifyList& l) { EXPECT_EQ(l.erase(l.end()), l.end()); }, "A,B", 0, 0, "", 0, ""},

    // Positions outside the list are refused.
    {"insert before start", "A,B,C", [](NotifyList& l) { l.insert(-1, item("D")); }, "A,B,C", 0, 0, "", 0,
     ""},
    {"insert past end", "A,B,C", [](NotifyList& l) { l.insert(4, item("D")); }, "A,B,C", 0, 0, "", 0, ""},
    {"replace at count", "A,B,C", [](NotifyList& l) { l.replace(3, item("D")); }, "A,B,C", 0, 0, "", 0, ""},
    {"replace negative", "A,B,C", [](NotifyList& l) { l.replace(-1, item("D")); }, "A,B,C", 0, 0, "", 0, ""},
    {"remove at count", "A,B,C", [](NotifyList& l) { l.remove(3); }, "A,B,C", 0, 0, "", 0, ""},
    {"remove negative", "A,B,C", [](NotifyList& l) { l.remove(-1); }, "A,B,C", 0, 0, "", 0, ""},
    {"remove from empty", "", [](NotifyList& l) { l.remove(0); }, "", 0, 0, "", 0, ""},
    {"move to count", "A,B,C", [](NotifyList& l) { l.move(0, 3); }, "A,B,C", 0, 0, "", 0, ""},
    {"move from negative", "A,B,C", [](NotifyList& l) { l.move(-1, 0); }, "A,B,C", 0, 0, "", 0, ""},
    {"swap with count", "A,B,C", [](NotifyList& l) { l.swap(0, 3); }, "A,B,C", 0, 0, "", 0, ""},
    {"swap negative", "A,B,C", [](NotifyList& l) { l.swap(-1, 1); }, "A,B,C", 0, 0, "", 0, ""},

    // A null item is refused: the model reads properties of every item.
    {"append null", "A", [](NotifyList& l) { l.append(NotifyList::Item()); }, "A", 0, 0, "", 0, ""},
    {"insert null", "A", [](NotifyList& l) { l.insert(0, NotifyList::Item()); }, "A", 0, 0, "", 0, ""},
    {"prepend null", "A", [](NotifyList& l) { l.prepend(NotifyList::Item()); }, "A", 0, 0, "", 0, ""},
    {"replace by null", "A", [](NotifyList& l) { l.replace(0, NotifyList::Item()); }, "A", 0, 0, "", 0, ""},
    {"block with a null", "A",
     [](NotifyList& l) {
         // One null refuses the whole block, so B isn't added either.
         l.append({item("B"), NotifyList::Item()});
     },
     "A", 0, 0, "", 0, ""},
    {"prepend block with a null", "A",
     [](NotifyList& l) {
         l.prepend({NotifyList::Item(), item("B")});
     },
     "A", 0, 0, "", 0, ""},
};

// The table also fixes the valid ranges: insert accepts 0 to count, so 2 works on A,B, while
// replace, remove, move and swap stop at count - 1.
TEST(NotifyListTest, EachChangeSendsOneRecordBeforeAndAfter)
{
    for (const ChangeCase& c : changeCases)
    {
        SCOPED_TRACE(c.what);
        NotifyList list;
        // Skipping empty parts matters for an empty start: splitting it would otherwise give one
        // item with an empty name.
        for (const QString& name : c.start.split(',', Qt::SkipEmptyParts))
            list.append(item(name));
        Recorder recorder(list);

        c.change(list);

        EXPECT_EQ(names(list), c.after);
        if (c.action == 0)
        {
            EXPECT_TRUE(recorder.seen.empty());
            continue;
        }
        ASSERT_EQ(recorder.seen.size(), 2u);
        EXPECT_TRUE(recorder.seen[0].before);
        EXPECT_EQ(recorder.seen[0].contents, c.start);
        EXPECT_FALSE(recorder.seen[1].before);
        EXPECT_EQ(recorder.seen[1].contents, c.after);
        EXPECT_EQ(recorder.seen[1].count, list.count());
        for (const Seen& seen : recorder.seen)
        {
            const ListChangedSignalArgs& args = seen.args;
            EXPECT_EQ(args.sender(), &list);
            EXPECT_EQ(int(args.action()), c.action);
            EXPECT_EQ(args.index(), c.index);
            EXPECT_EQ(names(args.items()), c.items);
            EXPECT_EQ(args.oldIndex(), c.oldIndex);
            EXPECT_EQ(names(args.oldItems()), c.oldItems);
        }
        // The same objects, not equal copies, in both records.
        EXPECT_EQ(recorder.seen[0].args.items(), recorder.seen[1].args.items());
        EXPECT_EQ(recorder.seen[0].args.oldItems(), recorder.seen[1].args.oldItems());
    }
}

// A listChanged handler can still use the item that left, so the list must release it only after
// the handlers return. The Recorder isn't used here because its stored records would keep B alive.
TEST(NotifyListTest, ItemsThatLeaveLiveUntilListChangedHandlersReturn)
{
    const struct
    {
        const char* what;
        std::function<void(NotifyList&)> change;
    } cases[] = {
        {"replace", [](NotifyList& l) { l.replace(1, item("D")); }},
        {"remove", [](NotifyList& l) { l.remove(1); }},
        {"erase", [](NotifyList& l) { l.erase(l.begin() + 1); }},
        {"clear", [](NotifyList& l) { l.clear(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        NotifyList list;
        fill(list, "ABC");
        // Only the list holds B.
        const QPointer<QObject> b = list.at(1).data();
        bool aliveInHandler = false;
        QObject::connect(&list, &NotifyList::listChanged, &list,
                         [&](const ListChangedSignalArgs&)
                         {
                             EXPECT_EQ(list.indexOf(b.data()), -1);
                             aliveInHandler = !b.isNull();
                         });
        c.change(list);
        EXPECT_TRUE(aliveInHandler);
        // QPointer holds no reference and turns null on deletion, so this shows that the last
        // reference was gone when the call ended.
        EXPECT_TRUE(b.isNull());
    }
}

TEST(NotifyListTest, EraseReturnsTheFollowingPosition)
{
    NotifyList list;
    fill(list, "ABC");
    NotifyList::iterator next = list.erase(list.begin());
    ASSERT_NE(next, list.end());
    EXPECT_EQ((*next)->objectName(), "B");
    next = list.erase(next + 1);
    EXPECT_EQ(next, list.end());
    EXPECT_EQ(names(list), "B");

    // The usual erase loop removes exactly the matching items.
    fill(list, "XBYB");
    // The iterator moves by one only when nothing is erased, since erase already returns the next
    // item. Stepping after an erase as well would skip Y after the first B and run past end()
    // after the last.
    for (auto it = list.begin(); it != list.end();)
        it = (*it)->objectName() == "B" ? list.erase(it) : it + 1;
    EXPECT_EQ(names(list), "X,Y");
}

TEST(NotifyListTest, ReadsAnswerOutsideTheListWithNullAndMinusOne)
{
    NotifyList list;
    fill(list, "AB");
    const auto twice = item("T");
    list.append(twice);
    list.append(QSharedPointer<BaseTest::NotifyItem>::create("N"));
    list.append(twice);
    // A, B, T, N, T

    EXPECT_TRUE(list.at(-1).isNull());
    EXPECT_TRUE(list.at(list.count()).isNull());
    EXPECT_TRUE(list[list.count()].isNull());
    EXPECT_EQ(list[1]->objectName(), "B");
    EXPECT_EQ(list.at<BaseTest::Item>(0)->name(), "A");
    // The typed form gives null when the item has another type: A is an Item, not a NotifyItem.
    // Asking for a base class works, as for N below.
    EXPECT_TRUE(list.at<BaseTest::NotifyItem>(0).isNull());
    EXPECT_EQ(list.at<BaseTest::NotifyItem>(3)->name(), "N");
    EXPECT_EQ(list.at<Base::NotifyObject>(3).data(), list.at(3).data());
    EXPECT_TRUE(list.at<BaseTest::Item>(9).isNull());

    EXPECT_EQ(list.indexOf(twice), 2);
    // The second argument is where the search starts. T is at 2 and 4, so starting at 3 finds 4,
    // starting at 5 is past the end, and -3 counts as the start.
    EXPECT_EQ(list.indexOf(twice.data(), 3), 4);
    EXPECT_EQ(list.indexOf(twice.data(), 5), -1);
    EXPECT_EQ(list.indexOf(twice.data(), -3), 2);
    EXPECT_EQ(list.indexOf(item("A")), -1); // identity, not name
    EXPECT_EQ(list.indexOf(static_cast<QObject*>(nullptr)), -1);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_TRUE(NotifyList().isEmpty());
}

// Repeated lookups switch indexOf to a cached table; it must answer like a
// scan after every kind of change, duplicates included.
TEST(NotifyListTest, RepeatedLookupsAnswerLikeAScan)
{
    // A fixed seed makes a failing step come back on the next run.
    std::mt19937 random(5);
    // Gives 0 to size - 1, so size must be at least 1; callers pass size + 1 where the list may be
    // empty.
    auto pick = [&](int size) { return std::uniform_int_distribution<int>(0, size - 1)(random); };
    std::vector<NotifyList::Item> pool;
    for (int i = 0; i < 12; ++i)
        pool.push_back(item(QString::number(i)));
    NotifyList list;
    // The reference answer, read straight from the contents. The const reference keeps the scan
    // away from the writable iterators that case 7 uses.
    auto scan = [&](const QObject* object, int from)
    {
        int i = 0;
        for (const auto& held : static_cast<const NotifyList&>(list))
        {
            if (i >= from && held.data() == object)
                return i;
            ++i;
        }
        return -1;
    };

    for (int step = 0; step < 2000; ++step)
    {
        const int size = list.count();
        switch (pick(9))
        {
        case 0:
            list.append(pool[pick(12)]);
            break;
        case 1:
            list.append({pool[pick(12)], pool[pick(12)]});
            break;
        case 2:
            list.insert(pick(size + 1), pool[pick(12)]);
            break;
        case 3:
            // The highest pick is one past the last item, so some of these calls are refused; a
            // refused call must leave the lookups right too.
            list.replace(pick(size + 1), pool[pick(12)]);
            break;
        case 4:
            list.remove(pick(size + 1));
            break;
        case 5:
            list.move(pick(size + 1), pick(size + 1));
            break;
        case 6:
            list.swap(pick(size + 1), pick(size + 1));
            break;
        case 7:
            // An empty list is left alone because pick(0) would have no valid range. The write
            // goes through an iterator, so a table refreshed only on signals would still know the
            // old object.
            if (size > 0)
                *(list.begin() + pick(size)) = pool[pick(12)]; // a write no signal announces
            break;
        case 8:
            if (size > 20)
                list.clear();
            break;
        }
        // Enough lookups between changes to build the table.
        for (int round = 0; round < 2; ++round)
        {
            for (const auto& object : pool)
            {
                ASSERT_EQ(list.indexOf(object), scan(object.data(), 0)) << "step " << step;
                // An object at rows 0 and 5 gives 0 from the start but 5 from row 2, so a table of
                // first positions alone would fail here.
                ASSERT_EQ(list.indexOf(object.data(), 2), scan(object.data(), 2)) << "step " << step;
            }
        }
    }
}

TEST(NotifyListTest, DestroyingTheListEmitsNothingAndReleasesItems)
{
    QPointer<QObject> a;
    ListChangedSignalArgs kept;
    {
        NotifyList list;
        fill(list, "AB");
        a = list.at(0).data();
        QObject::connect(&list, &NotifyList::listChanged,
                         [&](const ListChangedSignalArgs& args) { kept = args; });
        list.remove(1);
        int signals_ = 0;
        QObject::connect(&list, &NotifyList::listAboutToBeChanged, [&] { ++signals_; });
        QObject::connect(&list, &NotifyList::listChanged, [&] { ++signals_; });
        QObject::connect(&list, &QObject::destroyed, [&] { EXPECT_EQ(signals_, 0); });
    }
    EXPECT_TRUE(a.isNull());
    // The record outlives its sender and still holds what it named.
    EXPECT_EQ(kept.sender(), nullptr);
    EXPECT_EQ(kept.action(), ListChangedSignalArgs::Remove);
    EXPECT_EQ(names(kept.oldItems()), "B");
}

TEST(NotifyListTest, RecordTravelsThroughQueuedConnections)
{
    // Queued delivery stores a copy of the arguments and needs the type registered for that.
    qRegisterMetaType<ListChangedSignalArgs>();
    const QVariant variant = QVariant::fromValue(
        ListChangedSignalArgs(nullptr, ListChangedSignalArgs::Swap, 2, {item("A")}, 0, {item("C")}));
    const auto back = variant.value<ListChangedSignalArgs>();
    EXPECT_EQ(back.action(), ListChangedSignalArgs::Swap);
    EXPECT_EQ(names(back.items()), "A");
    EXPECT_EQ(ListChangedSignalArgs().action(), ListChangedSignalArgs::Action(0));

    NotifyList list;
    fill(list, "AB");
    QObject receiver;
    QString removedSeen;
    QObject::connect(
        &list, &NotifyList::listChanged, &receiver,
        [&](const ListChangedSignalArgs& args) { removedSeen = names(args.oldItems()); },
        Qt::QueuedConnection);
    // The call returns with the handler still waiting in the receiver's event queue, and
    // processEvents runs it. By then A is out of the list, and the queued copy of the record is
    // what keeps its name readable.
    list.remove(0);
    EXPECT_TRUE(removedSeen.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(removedSeen, "A");
}

} // namespace
