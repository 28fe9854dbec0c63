#pragma once

// The caption editor's emoji picker: one item per base emoji of the
// catalogue, offered to QML as eight filtered groups ("Frequently Used",
// then one per section). Picks survive restarts through the recent-emoji
// storage; each picture is drawn once, when a view first reads the emoji's
// index, into the shared image provider that QML reads as "emojiProvider".
// One picker per process; GUI thread only.

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <boost/shared_ptr.hpp>

namespace Base
{
class NotifyList;
class NotifyListModel;
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace velquor
{
namespace Emoji
{
struct One;
}
} // namespace velquor

namespace TandrelBase
{
namespace Model
{
class EmojiStorage;
}

namespace ViewModel
{

class EmojiViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::EmojiViewModel::Section section READ section CONSTANT)
    Q_PROPERTY(qint64 timestamp READ timestamp NOTIFY timestampChanged)

public:
    // The catalogue's sections, in its order.
    enum Section
    {
        People = 0,
        Nature = 1,
        Food = 2,
        Activity = 3,
        Travel = 4,
        Objects = 5,
        Symbols = 6
    };
    Q_ENUM(Section)

    EmojiViewModel(const velquor::Emoji::One* emoji, Section section,
                   const QSharedPointer<Base::Qml::ImageProvider>& provider, QObject* parent = nullptr);

    // Draws the picture into the provider when it holds none for this key.
    int index() const;
    // The same number without touching the provider, for sorting.
    int catalogueIndex() const { return index_; }
    QString code() const { return code_; }
    Section section() const { return section_; }
    // Seconds since 1970 of the last pick; 0: not among the recent picks.
    qint64 timestamp() const { return timestamp_; }
    void setTimestamp(qint64 value);

    static QString sectionHeader(int section);

signals:
    void timestampChanged();

private:
    int index_;
    QString code_;
    Section section_;
    QSharedPointer<Base::Qml::ImageProvider> provider_;
    qint64 timestamp_ = 0;
};

// The picker's filters read their rows' items straight from the list under
// the model, without a variant per comparison.
class EmojiListFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // The list the source model shows, row for row.
    void setItems(const Base::NotifyList* items) { items_ = items; }

protected:
    const EmojiViewModel* item(int sourceRow) const;
    const EmojiViewModel* item(const QModelIndex& sourceIndex) const { return item(sourceIndex.row()); }

private:
    const Base::NotifyList* items_ = nullptr;
};

class RecentEmojiListFilter : public EmojiListFilter
{
    Q_OBJECT
    Q_PROPERTY(QString header READ header CONSTANT)

public:
    explicit RecentEmojiListFilter(QObject* parent = nullptr);
    QString header() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class SectionEmojiFilter : public EmojiListFilter
{
    Q_OBJECT
    Q_PROPERTY(QString header READ header CONSTANT)

public:
    SectionEmojiFilter(EmojiViewModel::Section section, QObject* parent = nullptr);
    QString header() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    EmojiViewModel::Section section_;
};

class EmojiPickerViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> emojiFilters READ emojiFilters CONSTANT)

public:
    // The live picker, or a new one on these arguments when none lives.
    static QSharedPointer<EmojiPickerViewModel>
    init(const boost::shared_ptr<Model::EmojiStorage>& storage,
         const QSharedPointer<Base::Qml::ImageProvider>& provider);
    // Null while no picker lives.
    static QObject* instance();

    // Writes the picks back to the storage.
    ~EmojiPickerViewModel() override;

    QList<QObject*> emojiFilters() const { return filters_; }
    Base::NotifyList* items() const { return items_; }

    // Rows outside what the filter shows are ignored.
    Q_INVOKABLE void selectEmoji(int filterIndex, int index);

signals:
    void emojiPicked(const QString& code);

private:
    EmojiPickerViewModel(const boost::shared_ptr<Model::EmojiStorage>& storage,
                         const QSharedPointer<Base::Qml::ImageProvider>& provider, QObject* parent = nullptr);

    boost::shared_ptr<Model::EmojiStorage> storage_;
    QSharedPointer<Base::Qml::ImageProvider> provider_;
    Base::NotifyList* items_;
    Base::NotifyListModel* model_;
    QList<QObject*> filters_;
};

} // namespace ViewModel
} // namespace TandrelBase
