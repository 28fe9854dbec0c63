// The publication panel says in words why its command stays off: a time
// already past, a date outside the window, a post without a photo; typed
// and pressed on the drawn panel, under a pinned clock.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <Base/Qml/ImageProvider.h>

#include "EditorFixtures.h"
#include "Scheduler/Clock.h"
#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "TestSupport.h"
#include "WindowDriver.h"

class EditorWordsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    boost::shared_ptr<Model::ApplicationDatabase> database_;
    std::unique_ptr<ViewModel::CaptionTemplatesViewModel> templates_;
    QSharedPointer<Base::Qml::ImageProvider> provider_;
    std::unique_ptr<ViewModel::AddPublicationViewModel> editor_;
    std::unique_ptr<QQuickView> view_;
    velquor::test::WindowDriver driver_;
    QTemporaryDir files_;

    QQuickItem* find(const char* name) const
    {
        return view_->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    QString shown(const char* name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

private slots:
    void init()
    {
        home_ = std::make_unique<SchedulerTest::Home>();
        database_ = Model::ApplicationDatabase::create(home_->path("app.db").toStdString());
        templates_ = std::make_unique<ViewModel::CaptionTemplatesViewModel>(database_->captionStorage());
        provider_ = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
        editor_ = std::make_unique<ViewModel::AddPublicationViewModel>(nullptr, templates_.get(), provider_);
        // Noon today: a morning time has passed, an evening one has not.
        Scheduler::Clock::pin(QDateTime(QDate::currentDate(), QTime(12, 0)));
        view_ = std::make_unique<QQuickView>();
        for (const char* path : {"qrc:/base/qml", "qrc:/gui/qml", "qrc:/tandrelbase/view"})
            view_->engine()->addImportPath(path);
        view_->engine()->addImageProvider("photoDraftProvider",
                                          new Base::Qml::ProxyImageProvider(provider_.data()));
        view_->rootContext()->setContextProperty("themeContext", "tandrel");
        view_->rootContext()->setContextProperty("publicationEditor", editor_.get());
        view_->setSource(QUrl::fromLocalFile(QFINDTESTDATA("qml/EditorWords.qml")));
        QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(view_->errors().value(0).toString()));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        driver_.setWindow(view_.get());
    }

    void cleanup()
    {
        view_.reset();
        editor_.reset();
        templates_.reset();
        database_.reset();
        provider_.reset();
        Scheduler::Clock::pin(QDateTime());
        home_.reset();
    }

    void reasonsInWords()
    {
        const QDate today = QDate::currentDate();
        QQuickItem* create = find("createButton");
        QVERIFY(create);

        // A time already past today: the time field is marked and says so
        // (the fields add their dots and colon themselves).
        QVERIFY(driver_.retype(find("dateField"), today.toString("ddMMyy")));
        QVERIFY(driver_.retype(find("timeField"), "1100"));
        QTRY_COMPARE(shown("dateTimeMessage"), QString("This time has already passed. Choose a later time."));
        // Below the fold of a short window it is scrolled into view.
        QQuickItem* words = find("dateTimeMessage");
        QTRY_VERIFY(words->mapToScene(QPointF(0, words->height())).y() <= view_->height());
        QQuickItem* time = find("timeField");
        QVERIFY(time->property("errorState").toBool());
        QVERIFY(time->property("stateHandler").value<QQuickItem*>()->isVisible());
        // The fields say it: no second line under the command.
        QCOMPARE(shown("createBlocked"), QString());
        QVERIFY(!create->isEnabled());

        // A day before today: the date field gives the window.
        QVERIFY(driver_.retype(find("dateField"), today.addDays(-1).toString("ddMMyy")));
        QTRY_VERIFY(shown("dateTimeMessage")
                        .startsWith(QString("Choose a date from %1 to ").arg(today.toString("dd.MM.yyyy"))));

        // A time ahead but no photo: the command says what is missing, and a
        // press does nothing (the driver answers that it did not take it).
        QVERIFY(driver_.retype(find("dateField"), today.toString("ddMMyy")));
        QVERIFY(driver_.retype(find("timeField"), "1800"));
        QTRY_COMPARE(shown("dateTimeMessage"), QString());
        QTRY_COMPARE(shown("createBlocked"), QString("Add a photo to the post."));
        QVERIFY(!driver_.click(create));
        QVERIFY(!editor_->isScheduling());

        // With a photo every word goes and the command is on.
        const QString photo = files_.filePath("square.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(800, 800), photo));
        QVERIFY(SchedulerTest::setImage(*editor_->addPostViewModel(), photo));
        QTRY_VERIFY(create->isEnabled());
        QCOMPARE(shown("createBlocked"), QString());
        QCOMPARE(shown("dateTimeMessage"), QString());
    }
};

SCHEDULER_TEST(EditorWordsTest)

#include "EditorWords_test.moc"
