#pragma once

// Caption templates: the stored templates as objects the views list, sorted
// newest first. Adding and using a template write at once; edits and
// deletion marks wait for save() and are undone by rejectChanges(). GUI
// thread only.

#include <cstdint>

#include <QObject>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QString>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

#include "Scheduler/Model/CaptionStorage.h"

namespace Base
{
class NotifyList;
class NotifyListModel;
} // namespace Base

namespace ViewModel
{

class CaptionViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool deleted READ isDeleted WRITE setDeleted NOTIFY deletedChanged)
    Q_PROPERTY(qint64 timestamp READ timestamp NOTIFY timestampChanged)

public:
    explicit CaptionViewModel(QObject* parent = nullptr);

    static QSharedPointer<CaptionViewModel> createFromDB(const Model::CaptionStorage::Caption& caption);
    Model::CaptionStorage::Caption convertToDB() const;

    const boost::optional<boost::uuids::uuid>& id() const { return id_; }
    void setId(const boost::uuids::uuid& id) { id_ = id; }
    QString text() const { return text_; }
    void setText(const QString& text);
    bool isDeleted() const { return deleted_; }
    // Clearing the mark brings the saved text back.
    void setDeleted(bool deleted);
    qint64 timestamp() const { return timestamp_; }
    void setTimestamp(qint64 timestamp);
    bool isEdited() const { return savedText_ != text_; }
    void applyNewText() { savedText_ = text_; }
    // Back to the saved text, not deleted.
    void reset();

signals:
    void textChanged();
    void deletedChanged();
    void timestampChanged();

private:
    boost::optional<boost::uuids::uuid> id_;
    QString text_;
    QString savedText_;
    bool deleted_ = false;
    qint64 timestamp_ = 0;
};

// Newest first; equal times in text order.
class CaptionTemplatesFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class CaptionTemplatesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(CaptionTemplatesFilter* captionTemplates READ captionTemplates CONSTANT)
    Q_PROPERTY(bool saveAvailable READ isSaveAvailable NOTIFY saveAvailableChanged)

public:
    explicit CaptionTemplatesViewModel(const boost::shared_ptr<Model::CaptionStorage>& storage,
                                       QObject* parent = nullptr);
    ~CaptionTemplatesViewModel() override;

    // Stores the text as a new template at once; it lists first. A template
    // the storage did not write is not listed.
    Q_INVOKABLE void addCaption(const QString& caption);
    // Marks the template at this row of captionTemplates as used now.
    Q_INVOKABLE void updateCaption(int index);
    // Removes the deleted templates and stores the edited ones.
    Q_INVOKABLE void save();
    Q_INVOKABLE void rejectChanges();

    CaptionTemplatesFilter* captionTemplates() const { return filter_; }
    // No template (deleted ones included) has an empty text.
    bool isSaveAvailable() const;
    // In list order, for tests and the editor.
    int count() const;
    CaptionViewModel* at(int index) const;

signals:
    void saveAvailableChanged();

private:
    void connectCaption(CaptionViewModel* caption);
    void disconnectCaption(CaptionViewModel* caption);

    boost::shared_ptr<Model::CaptionStorage> storage_;
    Base::NotifyList* list_;
    Base::NotifyListModel* listModel_;
    CaptionTemplatesFilter* filter_;
};

} // namespace ViewModel
