/*
 * Checks a selection model that adds two things to Qt's own: selecting a range from the current
 * row, and selecting or unselecting the whole list. Each table row builds a numbered list, sets a
 * current row and an earlier selection, runs one call and compares the selected rows; the current
 * row must stay as it was. A second test pins the flag numbers and calls the range method by name.
 */
#include <Base/NotifySelectionModel.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <Base/NotifyListModel.h>

#include "TestItems.h"

namespace
{

using Base::NotifySelectionModel;
using Flags = QItemSelectionModel::SelectionFlags;

struct SelectionCase
{
    const char* what;
    int rows;
    int current; // -1: none
    std::vector<int> selectedBefore;
    std::function<void(NotifySelectionModel&)> act;
    std::vector<int> selectedAfter;
};

// A range runs from the current row to the target in either direction, both included. From 5 to 2
// with ClearAndSelect the earlier 7 goes and 2 to 5 remain, while Select keeps 7. Toggle flips
// each row on its own: with 3 selected, the range 2 to 4 leaves 2 and 4. Without a current row the
// call changes nothing.
const SelectionCase selectionCases[] = {
    {"range without current",
     8,
     -1,
     {7},
     [](NotifySelectionModel& s)
     { s.selectFromCurrent(s.model()->index(2, 0), Flags(NotifySelectionModel::Select)); },
     {7}},
    {"range upwards replaces",
     8,
     5,
     {7},
     [](NotifySelectionModel& s)
     { s.selectFromCurrent(s.model()->index(2, 0), Flags(NotifySelectionModel::ClearAndSelect)); },
     {2, 3, 4, 5}},
    {"range downwards adds",
     8,
     1,
     {7},
     [](NotifySelectionModel& s)
     { s.selectFromCurrent(s.model()->index(3, 0), Flags(NotifySelectionModel::Select)); },
     {1, 2, 3, 7}},
    {"range toggles",
     8,
     2,
     {3},
     [](NotifySelectionModel& s)
     { s.selectFromCurrent(s.model()->index(4, 0), Flags(NotifySelectionModel::Toggle)); },
     {2, 4}},
    {"select all", 3, 1, {1}, [](NotifySelectionModel& s) { s.selectAll(); }, {0, 1, 2}},
    {"select all on empty", 0, -1, {}, [](NotifySelectionModel& s) { s.selectAll(); }, {}},
    {"unselect all", 4, 2, {0, 2, 3}, [](NotifySelectionModel& s) { s.unselectAll(); }, {}},
    {"unselect all on empty", 0, -1, {}, [](NotifySelectionModel& s) { s.unselectAll(); }, {}},
};

TEST(NotifySelectionModelTest, RangeAndWholeSelectionsKeepTheCurrentRow)
{
    for (const SelectionCase& c : selectionCases)
    {
        SCOPED_TRACE(c.what);
        Base::NotifyList list;
        for (int i = 0; i < c.rows; ++i)
            list.append(BaseTest::item(QString::number(i)));
        Base::NotifyListModel model(&list, {});
        NotifySelectionModel selection(&model);
        // NoUpdate sets the current row without selecting it, so the two parts of the starting
        // state stay independent.
        if (c.current >= 0)
            selection.setCurrentIndex(model.index(c.current, 0), QItemSelectionModel::NoUpdate);
        for (int row : c.selectedBefore)
            selection.select(model.index(row, 0), QItemSelectionModel::Select);
        QSignalSpy changes(&selection, &QItemSelectionModel::selectionChanged);

        c.act(selection);

        std::vector<int> selected;
        for (const QModelIndex& index : selection.selectedIndexes())
        {
            EXPECT_EQ(index.column(), 0);
            selected.push_back(index.row());
        }
        // Selected indexes needn't come in row order: 7, for one, is selected before 1 to 3 are
        // added.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, c.selectedAfter);
        // An invalid index has row -1, so this also covers the cases without a current row.
        EXPECT_EQ(selection.currentIndex().row(), c.current);
        if (c.rows == 0)
        {
            EXPECT_EQ(changes.count(), 0);
        }
    }
}

TEST(NotifySelectionModelTest, FlagsMatchTheSelectionModel)
{
    EXPECT_EQ(int(NotifySelectionModel::NoUpdate), 0);
    EXPECT_EQ(int(NotifySelectionModel::Select), 2);
    EXPECT_EQ(int(NotifySelectionModel::Toggle), 8);
    // Clear (1) and Select (2) combined.
    EXPECT_EQ(int(NotifySelectionModel::ClearAndSelect), 3);
    // QML calls with the numbers.
    Base::NotifyList list;
    BaseTest::fill(list, "ABCD");
    Base::NotifyListModel model(&list, {});
    NotifySelectionModel selection(&model);
    selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::NoUpdate);
    // The call goes through the meta-object, so the method must be invokable and its parameter
    // types must match the names given here.
    ASSERT_TRUE(QMetaObject::invokeMethod(&selection, "selectFromCurrent",
                                          Q_ARG(QModelIndex, model.index(2, 0)),
                                          Q_ARG(QItemSelectionModel::SelectionFlags, Flags(3))));
    EXPECT_EQ(selection.selectedRows().size(), 3);
}

} // namespace
