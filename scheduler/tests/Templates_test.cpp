// The caption templates view model over a real "app.db": its order, the
// editor's save and undo, and a long random run against a reference.
#include <algorithm>
#include <random>

#include <QSignalSpy>
#include <QTest>

#include <velquor/sqlite/Uuid.h>

#include <Base/NotifyListModel.h>

#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/Model/CaptionStorage.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "TestSupport.h"

using ViewModel::CaptionTemplatesViewModel;
using ViewModel::CaptionViewModel;

namespace
{

CaptionViewModel* shownAt(const CaptionTemplatesViewModel& model, int row)
{
    auto* filter = model.captionTemplates();
    return qobject_cast<CaptionViewModel*>(
        filter->data(filter->index(row, 0), Base::NotifyListModel::ObjectRole).value<QObject*>());
}

QStringList shownTexts(const CaptionTemplatesViewModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.captionTemplates()->rowCount(); ++row)
        texts.append(shownAt(model, row)->text());
    return texts;
}

QStringList storedTexts(const boost::shared_ptr<Model::CaptionStorage>& storage)
{
    QStringList texts;
    for (const auto& caption : storage->captions())
        texts.append(QString::fromStdString(caption.text));
    texts.sort();
    return texts;
}

} // namespace

class CaptionTemplatesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    boost::shared_ptr<Model::ApplicationDatabase> database_;

private slots:
    void init()
    {
        home_ = std::make_unique<SchedulerTest::Home>();
        database_ = Model::ApplicationDatabase::create(home_->path("app.db").toStdString());
    }

    void cleanup()
    {
        database_.reset();
        home_.reset();
    }

    void defaultsPickAndAdd()
    {
        // Equal times: text order, first words It, Sometimes, To, Whenever.
        const auto storage = database_->captionStorage();
        for (auto caption : storage->captions())
        {
            caption.timestamp = 1000;
            storage->updateCaption(caption);
        }
        CaptionTemplatesViewModel model(storage);
        QStringList firstWords;
        for (const QString& text : shownTexts(model))
            firstWords.append(text.section(' ', 0, 0));
        QCOMPARE(firstWords, (QStringList{"It", "Sometimes", "To", "Whenever"}));

        // Picking the third moves it to the top, stored with a new time.
        const QString third = shownAt(model, 2)->text();
        model.updateCaption(2);
        QCOMPARE(shownAt(model, 0)->text(), third);
        QVERIFY(shownAt(model, 0)->timestamp() > 1000);
        QCOMPARE(QString::fromStdString(storage->captions().front().text), third);

        for (int index : {-1, model.captionTemplates()->rowCount()})
        {
            const QStringList before = shownTexts(model);
            model.updateCaption(index);
            QCOMPARE(shownTexts(model), before);
        }

        model.addCaption("Sunset over the bay \xF0\x9F\x8C\x85");
        QCOMPARE(model.captionTemplates()->rowCount(), 5);
        QCOMPARE(shownAt(model, 0)->text(), QString("Sunset over the bay \xF0\x9F\x8C\x85"));
        QCOMPARE(int(storage->captions().size()), 5);
    }

    void editorSaveAndUndo()
    {
        const auto storage = database_->captionStorage();
        CaptionTemplatesViewModel model(storage);
        QSignalSpy saveAvailable(&model, &CaptionTemplatesViewModel::saveAvailableChanged);
        CaptionViewModel* first = shownAt(model, 0);
        CaptionViewModel* second = shownAt(model, 1);
        const QString firstSaved = first->text();
        const QStringList storedBefore = storedTexts(storage);

        // An empty text blocks saving, deleted or not, until undone.
        first->setText(QString());
        QVERIFY(!model.isSaveAvailable());
        QCOMPARE(saveAvailable.count(), 1);
        first->setDeleted(true);
        QVERIFY(!model.isSaveAvailable());
        first->setDeleted(false);
        QCOMPARE(first->text(), firstSaved);
        QVERIFY(model.isSaveAvailable());

        // Back drops edits and marks; the storage never saw them.
        second->setText("edited");
        first->setDeleted(true);
        model.rejectChanges();
        QCOMPARE(second->isEdited(), false);
        QCOMPARE(first->isDeleted(), false);
        QCOMPARE(storedTexts(storage), storedBefore);

        // Save stores the edit on top and removes the deleted one.
        second->setText("edited");
        first->setDeleted(true);
        model.save();
        QCOMPARE(model.captionTemplates()->rowCount(), 3);
        QCOMPARE(shownAt(model, 0)->text(), QString("edited"));
        QVERIFY(!storedTexts(storage).contains(firstSaved));
        QVERIFY(storedTexts(storage).contains("edited"));
        QCOMPARE(int(storage->captions().size()), 3);
    }

    void otherTypesStayHidden()
    {
        const auto storage = database_->captionStorage();
        Model::CaptionStorage::Caption other;
        other.text = "a draft of another kind";
        other.type = 2;
        other.timestamp = 4000000000;
        storage->addCaption(other);
        CaptionTemplatesViewModel model(storage);
        QCOMPARE(model.captionTemplates()->rowCount(), 4);
        model.save();
        QCOMPARE(int(storage->captions().size()), 5);
    }

    // Seeded random steps; after each the view must show the list's
    // templates newest first, and the listed templates must be exactly the
    // stored rows.
    void randomStepsAgainstReference()
    {
        const auto storage = database_->captionStorage();
        CaptionTemplatesViewModel model(storage);
        std::mt19937 random(20261214);
        const auto pick = [&random](int count)
        { return std::uniform_int_distribution<int>(0, count - 1)(random); };
        for (int step = 0; step < 10000; ++step)
        {
            const int rows = model.captionTemplates()->rowCount();
            switch (rows == 0 ? 0 : pick(6))
            {
            case 0:
                model.addCaption(QString("template %1").arg(pick(50)));
                break;
            case 1:
                model.updateCaption(pick(rows + 2) - 1);
                break;
            case 2:
                shownAt(model, pick(rows))->setText(QString("text %1").arg(pick(50)));
                break;
            case 3:
                shownAt(model, pick(rows))->setDeleted(pick(2) == 0);
                break;
            case 4:
                if (model.isSaveAvailable())
                    model.save();
                break;
            default:
                model.rejectChanges();
                break;
            }
            // The view's order: newest first (texts follow their row: an
            // edit alone does not move it); the same templates as the list.
            // Each shown row is looked up once: the lookups are most of a step.
            QStringList shown;
            qint64 above = 0;
            for (int row = 0; row < model.captionTemplates()->rowCount(); ++row)
            {
                const CaptionViewModel* caption = shownAt(model, row);
                QVERIFY(row == 0 || above >= caption->timestamp());
                above = caption->timestamp();
                shown.append(caption->text());
            }
            QStringList held;
            for (int i = 0; i < model.count(); ++i)
                held.append(model.at(i)->text());
            QStringList sortedShown = shown;
            sortedShown.sort();
            held.sort();
            QCOMPARE(sortedShown, held);
            // Every listed template is a stored row and every row is listed.
            if (step % 100 == 0 || step == 9999)
            {
                QStringList ids;
                for (int i = 0; i < model.count(); ++i)
                    ids.append(QString::fromStdString(velquor::uuidToString(*model.at(i)->id())));
                ids.sort();
                QStringList stored;
                for (const auto& caption : storage->captions())
                    stored.append(QString::fromStdString(velquor::uuidToString(*caption.id)));
                stored.sort();
                QCOMPARE(ids, stored);
            }
        }
    }
};

SCHEDULER_TEST(CaptionTemplatesTest)

#include "Templates_test.moc"
