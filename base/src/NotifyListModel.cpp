/*
 * Presents a NotifyList as a flat Qt model with a row per item and a role per named property, next
 * to a role for the object itself. A list change arrives in two steps: onListAboutToBeChanged
 * makes the matching begin call while the list is still unchanged, and onListChanged makes the end
 * call and brings the item connections up to date. Changes inside an item come through its own
 * signals and end as dataChanged for its row in refreshRow. The list may be destroyed before the
 * model, so methods that read it test m_list first.
 */
#include <Base/NotifyListModel.h>

#include <QMetaMethod>
#include <QMetaProperty>

#include <Base/NotifyList.h>
#include <Base/NotifyObject.h>

namespace Base
{
namespace
{

// Property i of the constructor's list has the role FirstPropertyRole + i; data, roleNames and
// notifyObjectPropertyChanged all rely on this.
const int FirstPropertyRole = NotifyListModel::ObjectRole + 1;

// NOTIFY signals are found at run time as QMetaMethod, and that form of connect wants the slot as
// a QMetaMethod too. The lookup goes by text, so the slot's name and empty parameter list must
// match the string.
const QMetaMethod& metaObjectPropertyChangedSlot()
{
    static const QMetaMethod slot = NotifyListModel::staticMetaObject.method(
        NotifyListModel::staticMetaObject.indexOfSlot("metaObjectPropertyChanged()"));
    return slot;
}

} // namespace

NotifyListModel::NotifyListModel(NotifyList* list, const QStringList& properties, QObject* parent)
    : QAbstractListModel(parent), m_list(list), m_properties(properties)
{
    Q_ASSERT(list);
    // Holds the names in the same order as m_properties, so an index into one fits the other.
    m_propertyNames.reserve(m_properties.size());
    for (const QString& name : m_properties)
        m_propertyNames.append(name.toLatin1());

    // Items already in the list send no Add, so they are connected here.
    for (const QSharedPointer<QObject>& item : *list)
        connectObject(item.data());
    connect(list, &NotifyList::listAboutToBeChanged, this, &NotifyListModel::onListAboutToBeChanged);
    connect(list, &NotifyList::listChanged, this, &NotifyListModel::onListChanged);
    connect(list, &QObject::destroyed, this, &NotifyListModel::onListDestroyed);
}

NotifyListModel::~NotifyListModel()
{
    if (!m_list)
        return;
    for (auto it = m_list->end(); it != m_list->begin();)
        disconnectObject((--it)->data());
    disconnect(m_list.data(), nullptr, this, nullptr);
}

int NotifyListModel::rowCount(const QModelIndex& parent) const
{
    // Flat: the items are the children of the root only. Asking for the
    // children of a row must answer 0, or views take the model for a tree.
    if (parent.isValid() || !m_list)
        return 0;
    return m_list->count();
}

QVariant NotifyListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0 || !m_list ||
        index.row() >= m_list->count())
        return QVariant();
    QObject* const item = m_list->at(index.row()).data();
    if (role == ObjectRole)
        return QVariant::fromValue(item);
    // Role ObjectRole + 2 gives 1, the second property; a role outside the named properties gives
    // an empty QVariant.
    const int property = role - FirstPropertyRole;
    if (property < 0 || property >= m_propertyNames.size())
        return QVariant();
    return item->property(m_propertyNames.at(property).constData());
}

Qt::ItemFlags NotifyListModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the root, which accepts drops outside the rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index);
}

QHash<int, QByteArray> NotifyListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    names.insert(ObjectRole, "object");
    for (int i = 0; i < m_propertyNames.size(); ++i)
        names.insert(FirstPropertyRole + i, m_propertyNames.at(i));
    return names;
}

void NotifyListModel::updateItem(QObject* object)
{
    if (!m_list)
        return;
    refreshRow(m_list->indexOf(object), {});
}

// Empty roles tell Qt that any data of the row may have changed. A row of -1, indexOf's answer for
// an object that is not in the list, is ignored.
void NotifyListModel::refreshRow(int row, const QVector<int>& roles)
{
    if (row < 0)
        return;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, roles);
}

void NotifyListModel::onListAboutToBeChanged(const ListChangedSignalArgs& args)
{
    switch (args.action())
    {
    case ListChangedSignalArgs::Add:
        // Qt takes the last row inclusive: three items added at 2 are rows 2 to 4.
        beginInsertRows(QModelIndex(), args.index(), args.index() + args.items().size() - 1);
        break;
    case ListChangedSignalArgs::Remove:
        beginRemoveRows(QModelIndex(), args.oldIndex(), args.oldIndex() + args.oldItems().size() - 1);
        break;
    case ListChangedSignalArgs::Move:
    {
        // Qt counts the destination before the move: moving down lands
        // before the row that followed the target.
        const int count = args.oldItems().size();
        // One row moved from 1 to 3 gets destination 3 + 1 = 4; moved from 3 to 1 it gets 1.
        const int destination = args.index() < args.oldIndex() ? args.index() : args.index() + count;
        beginMoveRows(QModelIndex(), args.oldIndex(), args.oldIndex() + count - 1, QModelIndex(),
                      destination);
        break;
    }
    case ListChangedSignalArgs::Reset:
        beginResetModel();
        break;
    // Replace and Swap keep the row count, so they need no begin call and only emit dataChanged
    // afterwards.
    default:
        break;
    }
}

void NotifyListModel::onListChanged(const ListChangedSignalArgs& args)
{
    QList<QSharedPointer<QObject>> items = args.items();
    QList<QSharedPointer<QObject>> oldItems = args.oldItems();
    switch (args.action())
    {
    case ListChangedSignalArgs::Add:
        endInsertRows();
        connectObjects(items);
        break;
    case ListChangedSignalArgs::Replace:
        emit dataChanged(index(args.index(), 0), index(args.index() + items.size() - 1, 0), {});
        // Old before new: an item replaced by itself would otherwise end up without connections.
        disconnectObjects(oldItems);
        connectObjects(items);
        break;
    case ListChangedSignalArgs::Remove:
        endRemoveRows();
        disconnectObjects(oldItems);
        break;
    case ListChangedSignalArgs::Move:
        endMoveRows();
        break;
    case ListChangedSignalArgs::Swap:
        refreshRow(args.oldIndex(), {});
        refreshRow(args.index(), {});
        break;
    case ListChangedSignalArgs::Reset:
        endResetModel();
        disconnectObjects(oldItems);
        connectObjects(items);
        break;
    default:
        break;
    }
}

void NotifyListModel::onListDestroyed()
{
    // The items are gone already; views and proxies still hold rows.
    beginResetModel();
    endResetModel();
}

void NotifyListModel::notifyObjectPropertyChanged(const PropertyChangedSignalArgs& args)
{
    if (!m_list)
        return;
    // Changes of properties without a role are dropped; for the others just the one role is
    // refreshed.
    const int property = m_properties.indexOf(args.property());
    if (property < 0)
        return;
    refreshRow(m_list->indexOf(args.sender()), {FirstPropertyRole + property});
}

void NotifyListModel::notifyObjectUpdateRequested()
{
    updateItem(sender());
}

void NotifyListModel::metaObjectPropertyChanged()
{
    if (!m_list)
        return;
    // A bare NOTIFY signal does not say which property changed.
    refreshRow(m_list->indexOf(sender()), {});
}

// Calls f for each named property that the object's class declares with a NOTIFY signal. The
// others are passed over, so a change of theirs needs updateItem to show.
template <class F> void NotifyListModel::forEachNotifySignal(QObject* object, F f) const
{
    const QMetaObject* const meta = object->metaObject();
    for (const QByteArray& name : m_propertyNames)
    {
        const int property = meta->indexOfProperty(name.constData());
        if (property < 0)
            continue;
        const QMetaProperty metaProperty = meta->property(property);
        if (metaProperty.hasNotifySignal())
            f(metaProperty.notifySignal());
    }
}

// An object held in several rows, or naming one NOTIFY signal for several
// properties, is connected once: one change refreshes once.
void NotifyListModel::connectObject(QObject* object) const
{
    if (m_propertyNames.isEmpty() || !object)
        return;
    // A receiver of connections must be non-const, while this method is const.
    auto* const self = const_cast<NotifyListModel*>(this);
    if (auto* notifyObject = qobject_cast<NotifyObject*>(object))
    {
        connect(notifyObject, &NotifyObject::propertyChanged, self,
                &NotifyListModel::notifyObjectPropertyChanged, Qt::UniqueConnection);
        connect(notifyObject, &NotifyObject::updateRequested, self,
                &NotifyListModel::notifyObjectUpdateRequested, Qt::UniqueConnection);
        // A NotifyObject reports through the two signals above, so its NOTIFY signals stay
        // unconnected.
        return;
    }
    forEachNotifySignal(
        object, [&](const QMetaMethod& signal)
        { connect(object, signal, self, metaObjectPropertyChangedSlot(), Qt::UniqueConnection); });
}

// The model connects nothing else of an item, so one call undoes both kinds
// of connection; a list of thousands is disconnected at every clear.
void NotifyListModel::disconnectObject(QObject* object) const
{
    // connectObject makes no connection under the same condition, so there is none to undo.
    if (m_propertyNames.isEmpty() || !object)
        return;
    disconnect(object, nullptr, this, nullptr);
}

void NotifyListModel::connectObjects(QList<QSharedPointer<QObject>>& items)
{
    for (const QSharedPointer<QObject>& item : items)
        connectObject(item.data());
}

void NotifyListModel::disconnectObjects(QList<QSharedPointer<QObject>>& items)
{
    for (const QSharedPointer<QObject>& item : items)
        disconnectObject(item.data());
}

} // namespace Base
