#include <Base/NotifyList.h>

#include <algorithm>

namespace Base
{
namespace
{

using Action = ListChangedSignalArgs::Action;

bool hasNull(const NotifyList::Items& items)
{
    return std::any_of(items.begin(), items.end(),
                       [](const NotifyList::Item& item) { return item.isNull(); });
}

} // namespace

NotifyList::NotifyList(QObject* parent) : QObject(parent) {}

// Releasing the items is not a change: models learn of it from destroyed().
NotifyList::~NotifyList() = default;

NotifyList::Item NotifyList::at(int index) const
{
    return validPosition(index) ? m_items.at(index) : Item();
}

int NotifyList::indexOf(const QObject* object, int from) const
{
    for (int i = std::max(from, 0); i < m_items.size(); ++i)
    {
        if (m_items.at(i).data() == object)
            return i;
    }
    return -1;
}

// The record is built once and sent twice: it holds the items that leave the
// list, so they outlive the listChanged handlers.
void NotifyList::insertBlock(int index, const Items& items)
{
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Add, index, items, -1, Items());
    emit listAboutToBeChanged(args);
    m_items.insert(index, items.size(), Item());
    std::copy(items.begin(), items.end(), m_items.begin() + index);
    emit listChanged(args);
}

void NotifyList::insert(int index, const Item& item)
{
    if (index < 0 || index > m_items.size() || item.isNull())
        return;
    insertBlock(index, Items{item});
}

void NotifyList::append(const Item& item)
{
    insert(m_items.size(), item);
}

void NotifyList::append(const Items& items)
{
    if (items.isEmpty() || hasNull(items))
        return;
    insertBlock(m_items.size(), items);
}

void NotifyList::prepend(const Item& item)
{
    insert(0, item);
}

void NotifyList::prepend(const Items& items)
{
    if (items.isEmpty() || hasNull(items))
        return;
    insertBlock(0, items);
}

void NotifyList::replace(int index, const Item& item)
{
    if (!validPosition(index) || item.isNull())
        return;
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Replace, index, Items{item}, index,
                                     Items{m_items.at(index)});
    emit listAboutToBeChanged(args);
    m_items[index] = item;
    emit listChanged(args);
}

void NotifyList::move(int from, int to)
{
    if (!validPosition(from) || !validPosition(to) || from == to)
        return;
    const Items moved{m_items.at(from)};
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Move, to, moved, from, moved);
    emit listAboutToBeChanged(args);
    m_items.move(from, to);
    emit listChanged(args);
}

void NotifyList::swap(int i, int j)
{
    if (!validPosition(i) || !validPosition(j) || i == j)
        return;
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Swap, j, Items{m_items.at(i)}, i,
                                     Items{m_items.at(j)});
    emit listAboutToBeChanged(args);
    std::swap(m_items[i], m_items[j]);
    emit listChanged(args);
}

void NotifyList::removeAt(int index)
{
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Remove, -1, Items(), index,
                                     Items{m_items.at(index)});
    emit listAboutToBeChanged(args);
    m_items.remove(index);
    emit listChanged(args);
}

NotifyList::iterator NotifyList::erase(iterator position)
{
    // Positions, not iterators, survive the handlers: one of them may detach the storage.
    const int index = int(position - m_items.begin());
    if (!validPosition(index))
        return m_items.end();
    removeAt(index);
    return m_items.begin() + index;
}

void NotifyList::remove(int index)
{
    if (validPosition(index))
        removeAt(index);
}

void NotifyList::clear()
{
    if (m_items.isEmpty())
        return;
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Reset, -1, Items(), -1, m_items.toList());
    emit listAboutToBeChanged(args);
    m_items.clear();
    emit listChanged(args);
}

} // namespace Base
