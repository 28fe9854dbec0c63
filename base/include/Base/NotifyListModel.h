#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <Base/ListChangedSignalArgs.h>
#include <Base/PropertyChangedSignalArgs.h>

namespace Base
{

class NotifyList;

// The QML list model over a NotifyList. Roles: "object" (257) is the item
// itself; 258 + i is the item's Qt property named by properties[i].
//
// Rows refresh when an item changes: a NotifyObject item refreshes the one
// role it names, any other item refreshes all roles on a property's NOTIFY
// signal. A model without property names watches no item.
//
// The model refers to its list weakly: when the list is destroyed first it
// announces a reset and has no rows from then on.
class NotifyListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ObjectRole = Qt::UserRole + 1,
    };
    Q_ENUM(Role)

    NotifyListModel(NotifyList* list, const QStringList& properties, QObject* parent = nullptr);
    ~NotifyListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Refreshes the first row holding object, all roles.
    void updateItem(QObject* object);

protected slots:
    void onListChanged(const Base::ListChangedSignalArgs& args);
    void onListAboutToBeChanged(const Base::ListChangedSignalArgs& args);
    void notifyObjectPropertyChanged(const Base::PropertyChangedSignalArgs& args);
    void notifyObjectUpdateRequested();
    virtual void metaObjectPropertyChanged();

protected:
    void connectObject(QObject* object) const;
    void disconnectObject(QObject* object) const;
    void connectObjects(QList<QSharedPointer<QObject>>& items);
    void disconnectObjects(QList<QSharedPointer<QObject>>& items);

private:
    void onListDestroyed();
    void refreshRow(int row, const QVector<int>& roles);
    // Calls f(notifySignal) for each named property of object that has one.
    template <class F> void forEachNotifySignal(QObject* object, F f) const;

    QPointer<NotifyList> m_list;
    QStringList m_properties;
    QVector<QByteArray> m_propertyNames;
};

} // namespace Base
