// A QML ListView over a list model: delegates bound to role names follow
// the list, and an item's change re-evaluates only its own delegate.
#include <Base/NotifyListModel.h>

#include <memory>
#include <vector>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <Base/NotifyList.h>

#include "TestItems.h"

namespace
{

using Base::NotifyList;
using Base::NotifyListModel;
using BaseTest::Item;
using BaseTest::NotifyItem;

// The bindings report to probe before they read the model, so an evaluation leaves a record with
// the role and the delegate it belongs to. At 10 pixels a row the view has room for 40 delegates,
// more than the tests need, so no row goes without one for lack of space.
const char* const viewSource = R"(
import QtQuick 2.15
ListView {
    width: 100; height: 400
    delegate: Item {
        id: row
        width: 100; height: 10
        property string name: { probe.read("name", row); return model.name }
        property int rank: { probe.read("rank", row); return model.rank }
    }
}
)";

class NotifyListModelViewTest : public testing::Test
{
protected:
    // Rows 0 and 2 hold plain items and row 1 a notify item, which the change test relies on. The
    // probe has to be in the context before the model is set, because creating the delegates
    // already evaluates the bindings.
    void SetUp() override
    {
        list.append({QSharedPointer<Item>::create("A", 1), QSharedPointer<NotifyItem>::create("B", 2),
                     QSharedPointer<Item>::create("C", 3)});
        model = std::make_unique<NotifyListModel>(&list, QStringList{"name", "rank"});
        engine.rootContext()->setContextProperty("probe", &probe);
        QQmlComponent component(&engine);
        component.setData(viewSource, QUrl("qrc:/ListViewTest.qml"));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        view->setParentItem(window.contentItem());
        view->setProperty("model", QVariant::fromValue<QObject*>(model.get()));
        window.resize(100, 400);
        window.show();
        layout();
    }

    // A ListView normally applies model changes at its next polish; forcing the layout makes them
    // visible at once, without waiting for a frame.
    void layout() { ASSERT_TRUE(QMetaObject::invokeMethod(view.get(), "forceLayout")); }

    std::vector<QQuickItem*> delegates()
    {
        layout();
        std::vector<QQuickItem*> items;
        const int count = view->property("count").toInt();
        for (int i = 0; i < count; ++i)
        {
            // Stays null if the view has no delegate for the index, which shown() reports as text
            // instead of dereferencing it.
            QQuickItem* delegate = nullptr;
            QMetaObject::invokeMethod(view.get(), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                      Q_ARG(int, i));
            items.push_back(delegate);
        }
        return items;
    }

    // "A1,B2" from the delegates' bound properties.
    QString shown()
    {
        // Reads the delegates rather than the model, so a match proves that the bindings have been
        // updated.
        QStringList result;
        for (QQuickItem* delegate : delegates())
        {
            if (!delegate)
                return "<missing delegate>";
            result << delegate->property("name").toString() + delegate->property("rank").toString();
        }
        return result.join(',');
    }

    // The order matters at the end of a test: members are destroyed from the last to the first, so
    // the view goes before the window, engine, probe, model and list it uses.
    NotifyList list;
    std::unique_ptr<NotifyListModel> model;
    BaseTest::Probe probe;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(NotifyListModelViewTest, DelegatesFollowAppendRemoveAndMove)
{
    EXPECT_EQ(shown(), "A1,B2,C3");
    // Kept for comparing addresses later, to tell a delegate that was moved from one created anew.
    const std::vector<QQuickItem*> first = delegates();

    list.append(QSharedPointer<Item>::create("D", 4));
    EXPECT_EQ(shown(), "A1,B2,C3,D4");
    list.remove(1);
    EXPECT_EQ(shown(), "A1,C3,D4");
    // The second argument is the row the item ends up in: moving 0 to 2 turns A, C, D into C, D,
    // A, and the next move undoes it.
    list.move(0, 2);
    EXPECT_EQ(shown(), "C3,D4,A1");
    list.move(2, 0);
    EXPECT_EQ(shown(), "A1,C3,D4");
    // Rows that stayed kept their delegates.
    EXPECT_EQ(delegates()[0], first[0]);
    // C started in row 2 and moved up when B was removed, so its first delegate is now in row 1.
    EXPECT_EQ(delegates()[1], first[2]);
    list.clear();
    EXPECT_EQ(shown(), "");
}

TEST_F(NotifyListModelViewTest, ItemChangeReevaluatesOnlyItsDelegate)
{
    const std::vector<QQuickItem*> before = delegates();
    // Discards the reads made while the delegates were created, so that the comparison below sees
    // only those caused by the change.
    probe.take();

    // A NOTIFY signal refreshes every role of its row.
    list.at<Item>(2)->setRank(9);
    EXPECT_EQ(shown(), "A1,B2,C9");
    using Reads = QList<QPair<QString, QObject*>>;
    // Only the rank changed, yet both roles are read again, and only by the delegate of row 2.
    EXPECT_EQ(probe.take(), (Reads{{"name", before[2]}, {"rank", before[2]}}));

    // A notify object refreshes the one role it names.
    list.at<NotifyItem>(1)->setName("b");
    EXPECT_EQ(shown(), "A1,b2,C9");
    EXPECT_EQ(probe.take(), (Reads{{"name", before[1]}}));
    // The delegates are the same objects as at the start, so the changes were applied in place and
    // not by recreating rows.
    EXPECT_EQ(delegates(), before);
}

} // namespace
