#pragma once

#include <QList>
#include <QSharedPointer>

#include <Base/SignalArgs.h>

namespace Base
{

// What one change of a NotifyList does: sent unchanged before and after it.
// The items are held by shared pointers, so a copy keeps them alive.
class ListChangedSignalArgs : public SignalArgs
{
    Q_GADGET

public:
    enum Action
    {
        Add = 1,
        Replace = 2,
        Remove = 3,
        Move = 4,
        Swap = 5,
        Reset = 6,
    };
    Q_ENUM(Action)

    ListChangedSignalArgs() = default;
    ListChangedSignalArgs(QObject* sender, Action action, int index,
                          const QList<QSharedPointer<QObject>>& items, int oldIndex,
                          const QList<QSharedPointer<QObject>>& oldItems)
        : SignalArgs(sender), m_action(action), m_index(index), m_oldIndex(oldIndex), m_items(items),
          m_oldItems(oldItems)
    {
    }

    Action action() const { return m_action; }
    // Where the items of the record sit after the change; -1 when the kind has none.
    int index() const { return m_index; }
    // Where the old items sat (for a swap: where the old item ends); -1 when none.
    int oldIndex() const { return m_oldIndex; }
    QList<QSharedPointer<QObject>> items() const { return m_items; }
    QList<QSharedPointer<QObject>> oldItems() const { return m_oldItems; }

private:
    // A default record names no change, so a receiver that maps actions ignores it.
    Action m_action = Action(0);
    int m_index = -1;
    int m_oldIndex = -1;
    QList<QSharedPointer<QObject>> m_items;
    QList<QSharedPointer<QObject>> m_oldItems;
};

} // namespace Base

Q_DECLARE_METATYPE(Base::ListChangedSignalArgs)
