#pragma once

// A proxy model for list views over a list of objects: rows pass through
// named, switchable filters and are ordered by one selectable sorter in
// either direction. A list view model derives from SortFilterModel, fills
// filterList() and sorterList(), calls connectFilter for each filter and
// sets the source model, whose role 257 ("object") gives each row's object.

#include <functional>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>

#include "Base/NotifyList.h"
#include "Base/NotifyListModel.h"

namespace Gui
{

class FilterDescription
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString title;
    QString text;
};

class SorterDescription
{
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QString title;
    QString text;
};

class Filter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Gui::FilterDescription description READ description CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)

public:
    // A key is kept only when not empty.
    Filter(const QString& name, const QString& key, QObject* parent = nullptr);

    virtual QString type() const = 0;
    virtual bool isEnabled() const = 0;
    // Whether the object passes.
    virtual bool filter(QObject* object) const = 0;
    Q_INVOKABLE virtual void reset() = 0;
    // Key and value pairs for reporting.
    virtual std::vector<std::pair<std::string, std::string>> attributes() const = 0;

    QString name() const { return m_name; }
    boost::optional<QString> key() const { return m_key; }
    bool hasDescription() const { return bool(m_description); }
    FilterDescription description() const { return m_description.value_or(FilterDescription()); }
    void setDescription(const QString& title, const QString& text);

signals:
    void filterChanged();

private:
    QString m_name;
    boost::optional<QString> m_key;
    boost::optional<FilterDescription> m_description;
};

// An on/off filter over a predicate; off at construction.
class SwitchFilter : public Filter
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY filterChanged)

public:
    using Predicate = std::function<bool(QObject*)>;

    SwitchFilter(const QString& name, Predicate predicate, const QString& key = QString(),
                 QObject* parent = nullptr);

    QString type() const override;
    bool isEnabled() const override { return m_enabled; }
    bool filter(QObject* object) const override;
    void reset() override;
    std::vector<std::pair<std::string, std::string>> attributes() const override;
    void setEnabled(bool enabled);

private:
    Predicate m_predicate;
    bool m_enabled = false;
};

class Sorter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Gui::SorterDescription description READ description CONSTANT)
    Q_PROPERTY(bool hasDescription READ hasDescription CONSTANT)
    // For the view; the ordering does not consult it.
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY sorterChanged)

public:
    using LessThan = std::function<bool(QObject*, QObject*)>;

    Sorter(const QString& name, LessThan lessThan, const QString& key = QString(), QObject* parent = nullptr);

    QString name() const { return m_name; }
    boost::optional<QString> key() const { return m_key; }
    bool hasDescription() const { return bool(m_description); }
    SorterDescription description() const { return m_description.value_or(SorterDescription()); }
    void setDescription(const QString& title, const QString& text);
    bool lessThen(QObject* left, QObject* right) const { return m_lessThan(left, right); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

signals:
    void sorterChanged();

private:
    QString m_name;
    LessThan m_lessThan;
    boost::optional<QString> m_key;
    boost::optional<SorterDescription> m_description;
    bool m_enabled = false;
};

// The switch filters of a filter list.
class BasicFilters : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// Every other filter of a filter list.
class AdvancedFilters : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class SortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(Gui::BasicFilters* filters READ filters CONSTANT)
    Q_PROPERTY(Gui::AdvancedFilters* advancedFilters READ advancedFilters CONSTANT)
    Q_PROPERTY(Base::NotifyListModel* sorters READ sorters CONSTANT)
    Q_PROPERTY(int filtersCount READ filtersCount NOTIFY filtersCountChanged)
    Q_PROPERTY(int sortersCount READ sortersCount NOTIFY sortersCountChanged)
    Q_PROPERTY(int selectedSorterIndex READ selectedSorterIndex WRITE setSelectedSorterIndex NOTIFY
                   selectedSorterIndexChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(int filtersEnabledCount READ filtersEnabledCount NOTIFY filtersChanged)
    Q_PROPERTY(bool resetAvailable READ isResetAvailable NOTIFY filtersChanged)

public:
    explicit SortFilterModel(QObject* parent = nullptr);
    ~SortFilterModel() override;

    BasicFilters* filters() const { return m_basicFilters; }
    AdvancedFilters* advancedFilters() const { return m_advancedFilters; }
    Base::NotifyListModel* sorters() const { return m_sorterModel; }
    // Shared pointers to Filter objects, and to Sorter objects only.
    Base::NotifyList* filterList() const { return m_filterList; }
    Base::NotifyList* sorterList() const { return m_sorterList; }

    int filtersCount() const;
    int sortersCount() const;
    int filtersEnabledCount() const;
    int selectedSorterIndex() const { return m_selectedSorter; }
    // Negative indexes are ignored; one beyond the list is kept, and the
    // ordering falls back to defaultSorting.
    void setSelectedSorterIndex(int index);
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(Qt::SortOrder order);
    // Null when none is selected, the index lies beyond the list or the sorter has no key.
    QString selectedSorterKey() const;

    virtual bool isResetAvailable() const;
    // A condition every row must also meet.
    virtual bool customFilter(QObject* object) const;
    // The order while no sorter is selected: the source order.
    virtual bool defaultSorting(const QModelIndex& left, const QModelIndex& right) const;
    // Every filter off, the first sorter, ascending.
    Q_INVOKABLE virtual void reset();
    virtual void connectFilter(Filter* filter);
    virtual void disconnectFilter(Filter* filter);
    virtual void sorterChanged() {}
    virtual void sortOrderWasChanged() {}

signals:
    void filtersCountChanged();
    void sortersCountChanged();
    void selectedSorterIndexChanged();
    void sortOrderChanged();
    // The filter-and-sort state changed.
    void filtersChanged();

protected slots:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    virtual void filtersHaveChanged();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void selectSorter(int index);
    Filter* filterAt(int row) const;

    Base::NotifyList* m_filterList;
    Base::NotifyListModel* m_filterModel;
    Base::NotifyList* m_sorterList;
    Base::NotifyListModel* m_sorterModel;
    BasicFilters* m_basicFilters;
    AdvancedFilters* m_advancedFilters;
    int m_selectedSorter = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace Gui

Q_DECLARE_METATYPE(Gui::FilterDescription)
Q_DECLARE_METATYPE(Gui::SorterDescription)
