#pragma once

#include <QItemSelectionModel>

namespace Base
{

// The selection model QML views use over the framework's list models: adds
// range selection from the current row and select/deselect all.
class NotifySelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    enum NotifySelectionFlags
    {
        NoUpdate = QItemSelectionModel::NoUpdate,
        Select = QItemSelectionModel::Select,
        Toggle = QItemSelectionModel::Toggle,
        ClearAndSelect = QItemSelectionModel::ClearAndSelect,
    };
    Q_ENUM(NotifySelectionFlags)

    explicit NotifySelectionModel(QAbstractItemModel* model);

    // Applies command to the rows from the current index to index; nothing
    // without a valid current index. The current index stays.
    Q_INVOKABLE void selectFromCurrent(const QModelIndex& index, QItemSelectionModel::SelectionFlags command);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void unselectAll();

private:
    void applyToAllRows(QItemSelectionModel::SelectionFlags command);
};

} // namespace Base
