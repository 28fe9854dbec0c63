/*
 * Checks how a list model over a NotifyList turns list changes and item changes into Qt item-model
 * notifications. The table-driven tests fill a list, put a model over it, attach a ModelEvents
 * recorder and make one change, so the recorded lines belong to that change alone. One table
 * changes the list itself, the other an item in row 1. The remaining tests cover role numbers,
 * when items are watched, an object held twice, and a list that dies before its model.
 */
#include <Base/NotifyListModel.h>

#include <functional>
#include <memory>

#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <Base/NotifyList.h>

#include "TestItems.h"

namespace
{

using Base::NotifyList;
using Base::NotifyListModel;
using BaseTest::fill;
using BaseTest::Item;
using BaseTest::NotifyItem;

// Every item-model notification as one line: "insert? 2-2", "data 1-1 [259]".
class ModelEvents
{
public:
    // The connections name no receiver object, so they last as long as the model. Each handler
    // reaches this recorder through a captured pointer, so the recorder must stay at one address
    // and exist whenever the model signals.
    explicit ModelEvents(QAbstractItemModel& model)
    {
        QAbstractItemModel* m = &model;
        auto range = [](const char* what)
        {
            return [what](const QModelIndex& parent, int first, int last) {
                // Rows 2 to 2 under the root give "insert? 2-2". A valid parent adds " child", so
                // a notification for a nested row can't pass for one of the flat list.
                return QString("%1 %2-%3%4")
                    .arg(what)
                    .arg(first)
                    .arg(last)
                    .arg(parent.isValid() ? " child" : "");
            };
        };
        auto add = [this](const QString& line) { lines << line; };
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeInserted,
                         [=](const QModelIndex& p, int f, int l) { add(range("insert?")(p, f, l)); });
        QObject::connect(m, &QAbstractItemModel::rowsInserted,
                         [=](const QModelIndex& p, int f, int l) { add(range("inserted")(p, f, l)); });
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [=](const QModelIndex& p, int f, int l) { add(range("remove?")(p, f, l)); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved,
                         [=](const QModelIndex& p, int f, int l) { add(range("removed")(p, f, l)); });
        // The target row is Qt's: the row before which the block goes, counted while the block is
        // still in its old place. The target parent is left out of the line.
        QObject::connect(m, &QAbstractItemModel::rowsAboutToBeMoved,
                         [=](const QModelIndex& p, int f, int l, const QModelIndex&, int to)
                         { add(range("move?")(p, f, l) + QString(">%1").arg(to)); });
        QObject::connect(m, &QAbstractItemModel::rowsMoved,
                         [=](const QModelIndex& p, int f, int l, const QModelIndex&, int to)
                         { add(range("moved")(p, f, l) + QString(">%1").arg(to)); });
        // In Qt an empty role list means that every role may have changed; it shows as "[]".
        QObject::connect(m, &QAbstractItemModel::dataChanged,
                         [=](const QModelIndex& a, const QModelIndex& b, const QVector<int>& roles)
                         {
                             QStringList r;
                             for (int role : roles)
                                 r << QString::number(role);
                             add(QString("data %1-%2 [%3]").arg(a.row()).arg(b.row()).arg(r.join(',')));
                         });
        QObject::connect(m, &QAbstractItemModel::modelAboutToBeReset, [=] { add("reset?"); });
        QObject::connect(m, &QAbstractItemModel::modelReset, [=] { add("reset"); });
        QObject::connect(m, &QAbstractItemModel::layoutChanged, [=] { add("layout"); });
    }

    // Swapping leaves the recorder empty, so a call returns only what came since the last one;
    // tests also use it to drop set-up notifications.
    QStringList take()
    {
        QStringList taken;
        taken.swap(lines);
        return taken;
    }

    QStringList lines;
};

// The object names the model shows, read through the "object" role.
QString shown(const QAbstractItemModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data(NotifyListModel::ObjectRole).value<QObject*>()->objectName();
    return result.join(',');
}

// Roles are numbered from 257: the object itself first, then the given names in their order, which
// makes "note" 260 and "missing" 261. A name without a matching property still gets its role, but
// reads as an invalid value.
TEST(NotifyListModelTest, RolesAndCells)
{
    NotifyList list;
    auto a = QSharedPointer<Item>::create("A", 4);
    a->setNote("quiet");
    list.append(a);
    NotifyListModel model(&list, {"name", "rank", "note", "missing"});

    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.size(), 5);
    EXPECT_EQ(roles.value(257), "object");
    EXPECT_EQ(roles.value(258), "name");
    EXPECT_EQ(roles.value(259), "rank");
    EXPECT_EQ(roles.value(261), "missing");

    const QModelIndex cell = model.index(0, 0);
    EXPECT_EQ(cell.data(257).value<QObject*>(), a.data());
    EXPECT_EQ(cell.data(258), QVariant("A"));
    EXPECT_EQ(cell.data(259), QVariant(4));
    EXPECT_EQ(cell.data(260), QVariant("quiet"));
    EXPECT_FALSE(cell.data(261).isValid());
    EXPECT_FALSE(cell.data(262).isValid());
    EXPECT_FALSE(cell.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 257).isValid());
    EXPECT_FALSE(model.index(1, 0).data(257).isValid());

    // The invalid index stands for the root, which takes drops. Rows lack that flag, so a drop
    // goes between rows and not onto one.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    EXPECT_EQ(model.flags(cell), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(cell), 0);

    NotifyListModel bare(&list, {});
    EXPECT_EQ(bare.roleNames(), (QHash<int, QByteArray>{{257, "object"}}));
}

struct ListChangeCase
{
    const char* what;
    const char* start;
    std::function<void(NotifyList&)> change;
    QStringList events;
};

// NotifyList::move takes the final position, while Qt wants the row before which the item goes,
// counted before it leaves. Upward moves keep the number: move(3, 0) gives ">0". Downward moves
// need one more: move(0, 2) gives ">3". Without that, move(0, 1) would announce target row 1,
// which Qt refuses as no move at all. A swap is sent as two refreshed rows, and a clear as a reset
// instead of a removal.
const ListChangeCase listChangeCases[] = {
    {"append to two",
     "AB",
     [](NotifyList& l) { l.append(BaseTest::item("C")); },
     {"insert? 2-2", "inserted 2-2"}},
    {"prepend three",
     "A",
     [](NotifyList& l) {
         l.prepend({BaseTest::item("X"), BaseTest::item("Y"), BaseTest::item("Z")});
     },
     {"insert? 0-2", "inserted 0-2"}},
    {"remove row 1", "ABC", [](NotifyList& l) { l.remove(1); }, {"remove? 1-1", "removed 1-1"}},
    {"move 3 up to 0", "ABCD", [](NotifyList& l) { l.move(3, 0); }, {"move? 3-3>0", "moved 3-3>0"}},
    {"move 0 down to 2", "ABCD", [](NotifyList& l) { l.move(0, 2); }, {"move? 0-0>3", "moved 0-0>3"}},
    {"move 0 down to 1", "ABCD", [](NotifyList& l) { l.move(0, 1); }, {"move? 0-0>2", "moved 0-0>2"}},
    {"move 1 to last", "ABCD", [](NotifyList& l) { l.move(1, 3); }, {"move? 1-1>4", "moved 1-1>4"}},
    {"swap 0 and 2", "ABC", [](NotifyList& l) { l.swap(0, 2); }, {"data 0-0 []", "data 2-2 []"}},
    {"replace row 1", "ABC", [](NotifyList& l) { l.replace(1, BaseTest::item("D")); }, {"data 1-1 []"}},
    {"clear", "AB", [](NotifyList& l) { l.clear(); }, {"reset?", "reset"}},
    {"refused position", "AB", [](NotifyList& l) { l.move(0, 2); }, {}},
};

TEST(NotifyListModelTest, ListChangesMapToTheItemModelProtocol)
{
    for (const ListChangeCase& c : listChangeCases)
    {
        SCOPED_TRACE(c.what);
        NotifyList list;
        fill(list, c.start);
        NotifyListModel model(&list, {"name"});
        ModelEvents events(model);
        c.change(list);
        EXPECT_EQ(events.take(), c.events);
        EXPECT_EQ(shown(model), BaseTest::names(list));
    }
}

// Changes of a watched item refresh its row; the counts say which rows.
struct RefreshCase
{
    const char* what;
    QStringList properties;
    // Picks NotifyItem or Item for the whole list. `change` casts without a check, so the type it
    // casts to must agree with this flag.
    bool notifyObject;
    std::function<void(QObject*, NotifyListModel&)> change;
    QStringList events;
};

// A notify object names the property that changed, so the model can refresh a single role: "rank"
// as the second name gives "data 1-1 [259]". A plain object's NOTIFY signal leads to a refresh
// with an empty role list. Either way, a property the model wasn't given causes nothing.
// updateRequested and updateItem are tied to no property and refresh the whole row.
const RefreshCase refreshCases[] = {
    {"named property of a notify object",
     {"name", "rank"},
     true,
     [](QObject* o, NotifyListModel&) { static_cast<NotifyItem*>(o)->setRank(9); },
     {"data 1-1 [259]"}},
    {"unnamed property of a notify object",
     {"name"},
     true,
     [](QObject* o, NotifyListModel&) { static_cast<NotifyItem*>(o)->setRank(9); },
     {}},
    {"property names compare case-sensitively",
     {"Rank"},
     true,
     [](QObject* o, NotifyListModel&) { static_cast<NotifyItem*>(o)->setRank(9); },
     {}},
    {"update request of a notify object",
     {"name"},
     true,
     [](QObject* o, NotifyListModel&) { emit static_cast<NotifyItem*>(o)->updateRequested(); },
     {"data 1-1 []"}},
    {"notify object in a model without names",
     {},
     true,
     [](QObject* o, NotifyListModel&) { static_cast<NotifyItem*>(o)->setRank(9); },
     {}},
    {"NOTIFY signal",
     {"name", "rank"},
     false,
     [](QObject* o, NotifyListModel&) { static_cast<Item*>(o)->setRank(9); },
     {"data 1-1 []"}},
    {"NOTIFY signal of an unnamed property",
     {"name"},
     false,
     [](QObject* o, NotifyListModel&) { static_cast<Item*>(o)->setRank(9); },
     {}},
    {"property without NOTIFY",
     {"note"},
     false,
     [](QObject* o, NotifyListModel&) { static_cast<Item*>(o)->setNote("n"); },
     {}},
    {"NOTIFY in a model without names",
     {},
     false,
     [](QObject* o, NotifyListModel&) { static_cast<Item*>(o)->setRank(9); },
     {}},
    {"updateItem", {}, false, [](QObject* o, NotifyListModel& m) { m.updateItem(o); }, {"data 1-1 []"}},
    {"updateItem of a stranger", {"name"}, false, [](QObject*, NotifyListModel& m) { m.updateItem(&m); }, {}},
};

TEST(NotifyListModelTest, ItemChangesRefreshTheirRow)
{
    for (const RefreshCase& c : refreshCases)
    {
        SCOPED_TRACE(c.what);
        NotifyList list;
        // The return type is spelled out because the two branches make different pointer types.
        auto make = [&](const QString& name) -> QSharedPointer<QObject>
        {
            if (c.notifyObject)
                return QSharedPointer<NotifyItem>::create(name);
            return QSharedPointer<Item>::create(name);
        };
        list.append({make("A"), make("B"), make("C")});
        NotifyListModel model(&list, c.properties);
        ModelEvents events(model);
        c.change(list.at(1).data(), model);
        EXPECT_EQ(events.take(), c.events);
    }
}

TEST(NotifyListModelTest, ItemsAreWatchedExactlyWhileInTheList)
{
    NotifyList list;
    auto a = QSharedPointer<Item>::create("A");
    auto b = QSharedPointer<NotifyItem>::create("B");
    auto c = QSharedPointer<Item>::create("C");
    list.append(a);
    NotifyListModel model(&list, {"name", "rank"});
    ModelEvents events(model);

    list.append(b);
    list.append(c);
    events.take();
    b->setRank(1);
    c->setRank(1);
    EXPECT_EQ(events.take(), QStringList({"data 1-1 [259]", "data 2-2 []"}));

    // A, B, C becomes A, C and then B, C. B leaves and comes back, so it must be watched afresh,
    // and its row is now 0 while C's is 1.
    list.remove(1);
    list.replace(0, b);
    events.take();
    a->setRank(2); // replaced: no longer watched
    b->setRank(2); // took its place
    c->setRank(2); // still in the list
    EXPECT_EQ(events.take(), QStringList({"data 0-0 [259]", "data 1-1 []"}));

    list.clear();
    events.take();
    b->setRank(3);
    c->setRank(3);
    EXPECT_TRUE(events.take().isEmpty());

    // Watching ends with the model too.
    list.append(c);
    // Both models watch C through the same list. Ending the second must drop its own connections
    // and leave those of the first, whose recorder still expects a refresh.
    std::unique_ptr<NotifyListModel> second(new NotifyListModel(&list, {"rank"}));
    second.reset();
    c->setRank(4);
    EXPECT_EQ(events.take(), QStringList({"insert? 0-0", "inserted 0-0", "data 0-0 []"}));
}

// T sits in rows 1 and 3 of A, T, B, T. A change refreshes only row 1, the first match. Removing
// row 3 ends the watching of T altogether, so its next change is silent although row 1 still holds
// it: watching isn't counted per row.
TEST(NotifyListModelTest, ObjectInTwoRowsRefreshesTheFirstAndIsDroppedWithEither)
{
    const struct
    {
        const char* what;
        bool notifyObject;
        QString refresh;
    } cases[] = {{"NOTIFY", false, "data 1-1 []"}, {"notify object", true, "data 1-1 [259]"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QSharedPointer<QObject> twice;
        if (c.notifyObject)
            twice = QSharedPointer<NotifyItem>::create("T");
        else
            twice = QSharedPointer<Item>::create("T");
        std::function<void(int)> setRank = [&](int rank) { twice->setProperty("rank", rank); };
        if (c.notifyObject)
            setRank = [&](int rank) { twice.staticCast<NotifyItem>()->setRank(rank); };
        NotifyList list;
        list.append({BaseTest::item("A"), twice, BaseTest::item("B"), twice});
        NotifyListModel model(&list, {"name", "rank"});
        ModelEvents events(model);

        setRank(1);
        EXPECT_EQ(events.take(), QStringList{c.refresh});
        list.remove(3);
        events.take();
        setRank(2);
        EXPECT_TRUE(events.take().isEmpty());
    }
}

// The model gets a raw pointer and doesn't keep the list alive. When the list goes, the model must
// announce a reset, report no rows and answer later calls without it.
TEST(NotifyListModelTest, ListDestroyedFirstAnnouncesAResetAndEmpties)
{
    auto list = std::make_unique<NotifyList>();
    auto kept = QSharedPointer<Item>::create("K");
    list->append({kept, BaseTest::item("B")});
    NotifyListModel model(list.get(), {"name", "rank"});
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(258);
    proxy.sort(0);
    ModelEvents events(model);
    ModelEvents proxyEvents(proxy);
    ASSERT_EQ(proxy.rowCount(), 2);
    // Qt keeps a persistent index up to date and makes it invalid on a reset; one that stayed
    // valid would point at a row that is gone.
    const QPersistentModelIndex held = proxy.index(1, 0);

    list.reset();

    EXPECT_EQ(events.take(), QStringList({"reset?", "reset"}));
    EXPECT_EQ(proxyEvents.take(), QStringList({"reset?", "reset"}));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_FALSE(held.isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), 257).isValid());
    // Items that outlive the list no longer reach the model.
    kept->setRank(5);
    // An explicit request for an object of the dead list must be ignored, just like that object's
    // signals.
    model.updateItem(kept.data());
    EXPECT_TRUE(events.take().isEmpty());
}

} // namespace
