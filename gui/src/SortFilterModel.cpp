/*
 * Filters and sorts the rows of a source model by the QObject a row holds. The filters and sorters
 * live in two lists, each wrapped in a model, and two proxies split the filter model into switch
 * filters and the rest. A changed filter reaches filtersHaveChanged(), which re-runs
 * filterAcceptsRow(), while a new sorter or order goes through sort() and invalidate() to
 * lessThan(). A filter's signal arrives only once connectFilter() has been called for it.
 */
#include "Gui/SortFilterModel.h"

namespace Gui
{

namespace
{

const char* const kSwitchFilterType = "switchfilter";

QObject* rowObject(const QAbstractItemModel* model, int row, const QModelIndex& parent)
{
    return model->data(model->index(row, 0, parent), Base::NotifyListModel::ObjectRole).value<QObject*>();
}

QObject* indexObject(const QModelIndex& index)
{
    return index.data(Base::NotifyListModel::ObjectRole).value<QObject*>();
}

Filter* filterObject(const QAbstractItemModel* model, int row, const QModelIndex& parent)
{
    // The variant may hold a plain QObject pointer or a Filter pointer. The first is tried with a
    // cast, and a failed cast falls back to reading the Filter pointer directly. The result is
    // null when neither fits.
    const QVariant value = model->data(model->index(row, 0, parent), Base::NotifyListModel::ObjectRole);
    if (auto* filter = qobject_cast<Filter*>(value.value<QObject*>()))
        return filter;
    return value.value<Filter*>();
}

bool isSwitchFilter(const QAbstractItemModel* model, int row, const QModelIndex& parent)
{
    Filter* filter = filterObject(model, row, parent);
    return filter && filter->type() == QLatin1String(kSwitchFilterType);
}

// Turns an empty key into none, so that users of the key have one test for its absence: "" gives
// none, "unread" gives "unread".
boost::optional<QString> optionalKey(const QString& key)
{
    return key.isEmpty() ? boost::none : boost::optional<QString>(key);
}

} // namespace

Filter::Filter(const QString& name, const QString& key, QObject* parent)
    : QObject(parent), m_name(name), m_key(optionalKey(key))
{
}

void Filter::setDescription(const QString& title, const QString& text)
{
    m_description = FilterDescription{title, text};
}

SwitchFilter::SwitchFilter(const QString& name, Predicate predicate, const QString& key, QObject* parent)
    : Filter(name, key, parent), m_predicate(std::move(predicate))
{
}

QString SwitchFilter::type() const
{
    return QString::fromLatin1(kSwitchFilterType);
}

bool SwitchFilter::filter(QObject* object) const
{
    return m_predicate(object);
}

void SwitchFilter::reset()
{
    setEnabled(false);
}

std::vector<std::pair<std::string, std::string>> SwitchFilter::attributes() const
{
    // A filter without a key has no attributes. With the key "unread" and the filter enabled, the
    // result is the single pair "unread", "true".
    if (!key())
        return {};
    return {{key()->toStdString(), m_enabled ? "true" : "false"}};
}

void SwitchFilter::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // The state changes before the signal, because a connected SortFilterModel filters its rows
    // again from within that signal.
    m_enabled = enabled;
    emit filterChanged();
}

Sorter::Sorter(const QString& name, LessThan lessThan, const QString& key, QObject* parent)
    : QObject(parent), m_name(name), m_lessThan(std::move(lessThan)), m_key(optionalKey(key))
{
}

void Sorter::setDescription(const QString& title, const QString& text)
{
    m_description = SorterDescription{title, text};
}

void Sorter::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit sorterChanged();
}

bool BasicFilters::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return isSwitchFilter(sourceModel(), sourceRow, sourceParent);
}

bool AdvancedFilters::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The exact opposite of BasicFilters, so a row shows in one of the two proxies and not in
    // both. A row that yields no Filter lands here.
    return !isSwitchFilter(sourceModel(), sourceRow, sourceParent);
}

SortFilterModel::SortFilterModel(QObject* parent)
    : QSortFilterProxyModel(parent), m_filterList(new Base::NotifyList),
      m_filterModel(new Base::NotifyListModel(m_filterList, QStringList())),
      m_sorterList(new Base::NotifyList),
      m_sorterModel(new Base::NotifyListModel(m_sorterList, QStringList())), m_basicFilters(new BasicFilters),
      m_advancedFilters(new AdvancedFilters)
{
    // The casts give the braced list a single element type; it could not be deduced from two
    // different classes.
    for (QSortFilterProxyModel* proxy : {static_cast<QSortFilterProxyModel*>(m_basicFilters),
                                         static_cast<QSortFilterProxyModel*>(m_advancedFilters)})
    {
        proxy->setSourceModel(m_filterModel);
        proxy->invalidate();
        // Builds the mapping before a view binds.
        proxy->rowCount();
    }
}

SortFilterModel::~SortFilterModel()
{
    // The filters are disconnected first, so that none can signal into a half-destroyed model. The
    // proxies then go before the model they read, and each model goes before its list.
    for (int row = 0; row < m_filterList->count(); ++row)
        if (Filter* filter = filterAt(row))
            disconnectFilter(filter);
    delete m_basicFilters;
    delete m_advancedFilters;
    delete m_sorterModel;
    delete m_sorterList;
    delete m_filterModel;
    delete m_filterList;
}

Filter* SortFilterModel::filterAt(int row) const
{
    return qobject_cast<Filter*>(m_filterList->at(row).data());
}

int SortFilterModel::filtersCount() const
{
    return m_filterList->count();
}

int SortFilterModel::sortersCount() const
{
    return m_sorterList->count();
}

int SortFilterModel::filtersEnabledCount() const
{
    int count = 0;
    for (int row = 0; row < m_filterList->count(); ++row)
        if (Filter* filter = filterAt(row))
            count += filter->isEnabled() ? 1 : 0;
    return count;
}

void SortFilterModel::setSelectedSorterIndex(int index)
{
    // An index past the end is accepted: lessThan() then uses defaultSorting(), and
    // selectedSorterKey() gives an empty string.
    if (index == m_selectedSorter || index < 0)
        return;
    selectSorter(index);
}

void SortFilterModel::selectSorter(int index)
{
    m_selectedSorter = index;
    emit selectedSorterIndexChanged();
    emit filtersChanged();
    sorterChanged();
    sort(0, m_sortOrder);
    // With dynamic sorting on, sort() returns early when column and order are as before, so a
    // change of the sorter alone takes effect through this call.
    invalidate();
}

void SortFilterModel::setSortOrder(Qt::SortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    sort(0, order);
    emit sortOrderChanged();
    emit filtersChanged();
    sortOrderWasChanged();
    invalidate();
}

QString SortFilterModel::selectedSorterKey() const
{
    if (m_selectedSorter < 0 || m_selectedSorter >= m_sorterList->count())
        return QString();
    const auto sorter = m_sorterList->at<Sorter>(m_selectedSorter);
    return sorter && sorter->key() ? *sorter->key() : QString();
}

bool SortFilterModel::isResetAvailable() const
{
    if (filtersEnabledCount() > 0)
        return true;
    // The state after a reset is no enabled filter, sorter 0 and ascending order. Sorter 2
    // therefore makes a reset available, while sorter 0 or an empty sorter list leaves the answer
    // to the order.
    if (m_sorterList->isEmpty() || m_selectedSorter <= 0)
        return m_sortOrder == Qt::DescendingOrder;
    return true;
}

bool SortFilterModel::customFilter(QObject*) const
{
    return true;
}

bool SortFilterModel::defaultSorting(const QModelIndex& left, const QModelIndex& right) const
{
    // Keeps the order of the source model.
    return left.row() < right.row();
}

void SortFilterModel::reset()
{
    for (int row = 0; row < m_filterList->count(); ++row)
        if (Filter* filter = filterAt(row))
            filter->reset();
    if (m_selectedSorter != 0)
        selectSorter(0);
    setSortOrder(Qt::AscendingOrder);
}

void SortFilterModel::connectFilter(Filter* filter)
{
    connect(filter, &Filter::filterChanged, this, &SortFilterModel::filtersHaveChanged);
}

void SortFilterModel::disconnectFilter(Filter* filter)
{
    disconnect(filter, &Filter::filterChanged, this, &SortFilterModel::filtersHaveChanged);
}

void SortFilterModel::filtersHaveChanged()
{
    emit filtersChanged();
    // Decides again which rows show but does not ask for a new sort, since the filters have no say
    // in the order.
    invalidateFilter();
}

bool SortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    QObject* object = rowObject(sourceModel(), sourceRow, sourceParent);
    for (int row = 0; row < m_filterList->count(); ++row)
    {
        Filter* filter = filterAt(row);
        // Enabled filters combine as AND: the first one to refuse drops the row. Disabled ones do
        // not count, and customFilter() has the last word on a row that passed them.
        if (filter && filter->isEnabled() && !filter->filter(object))
            return false;
    }
    return customFilter(object);
}

bool SortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    QObject* leftObject = indexObject(left);
    QObject* rightObject = indexObject(right);
    // A row without an object cannot be handed to a sorter, so such a pair compares by source row.
    if (!leftObject || !rightObject)
        return left.row() < right.row();
    if (m_selectedSorter >= 0 && m_selectedSorter < m_sorterList->count())
        if (const auto sorter = m_sorterList->at<Sorter>(m_selectedSorter))
            return sorter->lessThen(leftObject, rightObject);
    // Reached when the selected index names no sorter, for example index 3 with two sorters in the
    // list.
    return defaultSorting(left, right);
}

} // namespace Gui
