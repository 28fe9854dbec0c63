/*
 * Adds range and whole-model selection on top of Qt's selection model. Each request ends in a
 * single select() call over one range, and an unset current index, a missing model or an empty one
 * leaves the selection as it was.
 */
#include <Base/NotifySelectionModel.h>

namespace Base
{

NotifySelectionModel::NotifySelectionModel(QAbstractItemModel* model) : QItemSelectionModel(model) {}

void NotifySelectionModel::selectFromCurrent(const QModelIndex& index,
                                             QItemSelectionModel::SelectionFlags command)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    select(QItemSelection(current, index), command);
}

void NotifySelectionModel::selectAll()
{
    applyToAllRows(QItemSelectionModel::Select);
}

void NotifySelectionModel::unselectAll()
{
    applyToAllRows(QItemSelectionModel::Deselect);
}

void NotifySelectionModel::applyToAllRows(QItemSelectionModel::SelectionFlags command)
{
    QAbstractItemModel* const itemModel = model();
    if (!itemModel)
        return;
    const int rows = itemModel->rowCount(QModelIndex());
    if (rows <= 0)
        return;
    // Only column 0 of the top-level rows is covered: with 5 rows the range runs from row 0 to row
    // 4.
    select(QItemSelection(itemModel->index(0, 0), itemModel->index(rows - 1, 0)), command);
}

} // namespace Base
