/*
 * Keeps an ordered list of shared object pointers whose mutators announce a change twice with the
 * same record: listAboutToBeChanged while the items are still as before, listChanged once they
 * have changed. Positions and null items are checked first, and a call with nothing valid to do
 * returns without a signal. Searches go through indexOf, which turns from scanning to a hash of
 * positions when the list stays unchanged, so a mutator has to keep that hash right or drop it.
 */
#include <Base/NotifyList.h>

#include <algorithm>

namespace Base
{
namespace
{

using Action = ListChangedSignalArgs::Action;

// Enough scans of an unchanged list to pay for hashing it once.
const int ScansBeforeLookup = 8;

// One null item makes append and prepend refuse the whole block, so nothing is inserted in part.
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

// Returns the first position at or after from, or -1; a negative from counts as 0. The hash holds
// first positions only, so a search from a later index scans, and does not count towards building
// it.
int NotifyList::indexOf(const QObject* object, int from) const
{
    from = std::max(from, 0);
    if (from == 0 && m_lookupValid)
        return m_lookup.value(object, -1);
    // Eight searches from the start scan; the ninth since the count was reset builds the hash.
    if (from == 0 && ++m_scansSinceChange > ScansBeforeLookup)
    {
        m_lookup.clear();
        m_lookup.reserve(m_items.size());
        for (int i = m_items.size() - 1; i >= 0; --i)
            m_lookup.insert(m_items.at(i).data(), i); // the first position wins
        m_lookupValid = true;
        return m_lookup.value(object, -1);
    }
    for (int i = from; i < m_items.size(); ++i)
    {
        if (m_items.at(i).data() == object)
            return i;
    }
    return -1;
}

// The count restarts even when there is no hash, so a list that changes often goes on scanning
// instead of paying for a hash each time.
void NotifyList::dropLookup() const
{
    m_scansSinceChange = 0;
    if (!m_lookupValid)
        return;
    m_lookupValid = false;
    m_lookup.clear();
}

// The record is built once and sent twice: it holds the items that leave the
// list, so they outlive the listChanged handlers.
void NotifyList::insertBlock(int index, const Items& items)
{
    // Callers pass a position from 0 to the size and no null items.
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Add, index, items, -1, Items());
    emit listAboutToBeChanged(args);
    const bool atEnd = index == m_items.size();
    // Opens the gap with null items first and copies over them, so the tail shifts once for the
    // whole block.
    m_items.insert(index, items.size(), Item());
    std::copy(items.begin(), items.end(), m_items.begin() + index);
    if (atEnd && m_lookupValid)
    {
        // Appending moves no item: the lookup only learns the new ones.
        for (int i = index; i < m_items.size(); ++i)
        {
            if (!m_lookup.contains(m_items.at(i).data()))
                m_lookup.insert(m_items.at(i).data(), i);
        }
    }
    else
    {
        dropLookup();
    }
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
    dropLookup();
    emit listChanged(args);
}

void NotifyList::move(int from, int to)
{
    if (!validPosition(from) || !validPosition(to) || from == to)
        return;
    const Items moved{m_items.at(from)};
    // A move from 1 to 3 is recorded with index 3 and old index 1, and the same item on both
    // sides.
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Move, to, moved, from, moved);
    emit listAboutToBeChanged(args);
    m_items.move(from, to);
    dropLookup();
    emit listChanged(args);
}

void NotifyList::swap(int i, int j)
{
    if (!validPosition(i) || !validPosition(j) || i == j)
        return;
    // Index j goes with the item that arrives there from i, old index i with the one that arrives
    // from j.
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Swap, j, Items{m_items.at(i)}, i,
                                     Items{m_items.at(j)});
    emit listAboutToBeChanged(args);
    std::swap(m_items[i], m_items[j]);
    dropLookup();
    emit listChanged(args);
}

void NotifyList::removeAt(int index)
{
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Remove, -1, Items(), index,
                                     Items{m_items.at(index)});
    emit listAboutToBeChanged(args);
    m_items.remove(index);
    dropLookup();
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
    // The record takes the old items along, so receivers can still disconnect from them when the
    // list is empty.
    const ListChangedSignalArgs args(this, ListChangedSignalArgs::Reset, -1, Items(), -1, m_items.toList());
    emit listAboutToBeChanged(args);
    m_items.clear();
    dropLookup();
    emit listChanged(args);
}

} // namespace Base
