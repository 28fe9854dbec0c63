#pragma once

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include <Base/ListChangedSignalArgs.h>

namespace Base
{

// An ordered list of shared Qt objects that announces every change before and
// after it with one change record. Lives and changes on one thread.
//
// A position outside the valid range and a null item are refused: nothing
// changes and nothing is emitted.
class NotifyList : public QObject
{
    Q_OBJECT

public:
    using Item = QSharedPointer<QObject>;
    using Items = QList<Item>;
    using iterator = QVector<Item>::iterator;
    using const_iterator = QVector<Item>::const_iterator;

    explicit NotifyList(QObject* parent = nullptr);
    ~NotifyList() override;

    int count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }

    // Null when index lies outside the list.
    Item at(int index) const;
    template <class T> QSharedPointer<T> at(int index) const
    {
        return qSharedPointerObjectCast<T>(at(index));
    }
    // Null when index lies outside the list.
    Item operator[](int index) const { return at(index); }

    // First position at or after from holding exactly this object; -1 when none.
    int indexOf(const QObject* object, int from = 0) const;
    int indexOf(const Item& item, int from = 0) const { return indexOf(item.data(), from); }

    // Writing through a mutable iterator bypasses the signals; it also drops
    // the position cache, so taking one costs a later rebuild.
    iterator begin()
    {
        dropLookup();
        return m_items.begin();
    }
    iterator end()
    {
        dropLookup();
        return m_items.end();
    }
    const_iterator begin() const { return m_items.constBegin(); }
    const_iterator end() const { return m_items.constEnd(); }

    void insert(int index, const Item& item);
    void append(const Item& item);
    void append(const Items& items);
    void prepend(const Item& item);
    void prepend(const Items& items);
    void replace(int index, const Item& item);
    void move(int from, int to);
    void swap(int i, int j);
    // Returns the position after the removed item; erase(end()) does nothing.
    iterator erase(iterator position);
    void remove(int index);
    void clear();

signals:
    void listChanged(const Base::ListChangedSignalArgs& args);
    void listAboutToBeChanged(const Base::ListChangedSignalArgs& args);

private:
    bool validPosition(int index) const { return index >= 0 && index < m_items.size(); }
    void dropLookup() const;
    void insertBlock(int index, const Items& items);
    void removeAt(int index);

    QVector<Item> m_items;

    // First position of each object, built only once lookups outnumber
    // changes (a model refreshing rows of a list that stays put); a list that
    // changes between lookups keeps scanning, which costs less than hashing.
    mutable QHash<const QObject*, int> m_lookup;
    mutable bool m_lookupValid = false;
    mutable int m_scansSinceChange = 0;
};

} // namespace Base
