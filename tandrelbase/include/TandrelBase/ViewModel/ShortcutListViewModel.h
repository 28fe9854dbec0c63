#pragma once

// The keyboard-shortcut page of the help window: one view model per
// shortcut, a filter by kind ("All" or one type text) and the list of kinds
// in order of first appearance. Fixed after construction; GUI thread only.

#include <QList>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace TandrelBase
{
namespace Model
{

struct ShortcutEntry
{
    QString type;        // the kind it is listed under
    QString command;     // the keys, first column
    QString description; // what they do
};

} // namespace Model

namespace ViewModel
{

class ShortcutViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(QString description READ description CONSTANT)

public:
    explicit ShortcutViewModel(const Model::ShortcutEntry& entry, QObject* parent = nullptr);

    QString type() const { return type_; }
    QString command() const { return command_; }
    void setCommand(const QString& command);
    QString description() const { return description_; }

signals:
    void commandChanged();

private:
    QString type_;
    QString command_;
    QString description_;
};

class ShortcutListFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString filterMode READ filterMode WRITE setFilterMode NOTIFY filterModeChanged)

public:
    explicit ShortcutListFilter(QObject* parent = nullptr);

    QString filterMode() const { return filterMode_; }
    void setFilterMode(const QString& mode);
    // The text of the mode that shows every row.
    void setAllText(const QString& text);

signals:
    void filterModeChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString filterMode_;
    QString allText_;
};

class ShortcutListViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TandrelBase::ViewModel::ShortcutListFilter* shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(QStringList shortcutModes READ shortcutModes CONSTANT)

public:
    explicit ShortcutListViewModel(const QList<Model::ShortcutEntry>& entries, QObject* parent = nullptr);
    ~ShortcutListViewModel() override;

    ShortcutListFilter* shortcuts() const { return filter_; }
    // "All" (translated) first, then each type text once.
    QStringList shortcutModes() const { return modes_; }

private:
    Base::NotifyList* list_;
    Base::NotifyListModel* listModel_;
    ShortcutListFilter* filter_;
    QStringList modes_;
};

} // namespace ViewModel
} // namespace TandrelBase
