/*
 * Keeps a list of values with one selected row, where index -1 means no selection and replacing
 * the list selects its first row.
 */
#include "Gui/ListModelWithIndex.h"

namespace Gui
{

ListModelWithIndex::ListModelWithIndex(const QVariantList& rows, QObject* parent)
    : QObject(parent), m_rows(rows)
{
}

void ListModelWithIndex::setIndex(int index)
{
    if (index == m_index || index < -1 || index >= m_rows.size())
        return;
    m_index = index;
    emit indexChanged();
    emit valueChanged();
}

QVariant ListModelWithIndex::value() const
{
    // While setList emits its list signals, the old index may still lie beyond the new rows, so
    // the upper bound is checked here too.
    if (m_index < 0 || m_index >= m_rows.size())
        return QVariant();
    return m_rows.at(m_index);
}

QStringList ListModelWithIndex::list() const
{
    QStringList texts;
    texts.reserve(m_rows.size());
    for (const QVariant& row : m_rows)
        texts.append(row.toString());
    return texts;
}

void ListModelWithIndex::setList(const QVariantList& rows)
{
    if (rows == m_rows)
        return;
    m_rows = rows;
    emit listChanged();
    emit variantListChanged();
    setIndex(m_rows.isEmpty() ? -1 : 0);
}

} // namespace Gui
