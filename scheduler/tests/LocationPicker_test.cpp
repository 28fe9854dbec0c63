// The scheduler's location picker on the real engine and app.db: a place
// chosen from the suggestions opens as the one selected row, applying stores
// it as recent (RecentLocation and Place rows) and attaches a picked place to
// the post editor's slot, which the scheduled post carries.
#include <QSignalSpy>
#include <QTest>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/NotifySelectionModel.h>
#include <TandrelBase/Model/Place.h>
#include <TandrelBase/ViewModel/LocationSuggestions.h>
#include <TandrelBase/ViewModel/LocationViewModel.h>

#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "StandInScene.h"

namespace tb = TandrelBase::ViewModel;
using LocationType = TandrelBase::Model::LocationTypeNamespace::LocationType;
using ViewModel::CustomLocationPickerViewModel;

namespace
{

using Scene = SchedulerTest::StandInScene<ViewModel::AccountsViewModel>;

QSharedPointer<tb::LocationSuggestionViewModel> suggestion(const std::string& id, const std::string& title)
{
    // The id comes back as the place's query: a suggestion made with "501" is found again as "501"
    // in the Place table. The coordinates are the same for every suggestion, so only id and title
    // tell two of them apart.
    return QSharedPointer<tb::LocationSuggestionViewModel>::create(
        TandrelBase::Model::Place::create(id, title, title + " road", 48.85, 2.35), nullptr);
}

QStringList titles(const Base::NotifyList& list)
{
    QStringList result;
    for (int row = 0; row < list.count(); ++row)
        result << list.at<tb::LocationViewModel>(row)->title();
    return result;
}

} // namespace

// Each case runs on a home and scene of its own, built in init and dropped in cleanup, so a recent
// place stored by one case can't show up in the next.
class LocationPickerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    // Declared after home_ so that it is destroyed first, the same order cleanup uses.
    std::unique_ptr<Scene> scene_;

    // Looked up through scene_ on each call rather than kept, so it still gives the live picker
    // after a case has replaced the scene midway.
    CustomLocationPickerViewModel& picker() { return *scene_->accounts->locationPicker(); }
    ViewModel::RecentLocationsViewModel& recent() { return *picker().recent(); }
    // Reads app.db past the view models, so the cases see what was really stored. Each result row
    // is one string with its columns joined by a bar, as in "Café de Flore|501".
    QStringList rows(const QString& sql) const
    {
        return SchedulerTest::sqlite(ViewModel::SettingsViewModel::databasePath(), sql);
    }

private slots:
    void init()
    {
        home_ = std::make_unique<SchedulerTest::Home>();
        scene_ = std::make_unique<Scene>();
        QVERIFY(scene_->accounts->locationPicker());
        QCOMPARE(scene_->accounts->customLocationPickerViewModel(), &picker());
    }

    void cleanup()
    {
        scene_.reset();
        home_.reset();
    }

    // A suggested place opens as the only, selected row; apply attaches a
    // picked place for it and stores it first among the recent ones.
    void suggestionOpensSelectedAndApplies()
    {
        tb::LocationContainerViewModel container;
        const auto chosen = suggestion("501", "Café de Flore");
        container.setAttachedLocation(chosen);
        QSignalSpy available(&picker(), &CustomLocationPickerViewModel::applyAvailableChanged);
        // Starts on the Recent page so that the switch to the Manual page can only come from
        // attaching the slot.
        picker().setPage(CustomLocationPickerViewModel::RecentPage);
        picker().attachLocationViewModel(&container);
        QCOMPARE(picker().page(), CustomLocationPickerViewModel::ManualPage);
        QCOMPARE(picker().manualList()->count(), 1);
        QCOMPARE(picker().manualList()->at(0), chosen.staticCast<QObject>());
        // The case has selected nothing itself, so this holds only if attaching the slot also
        // selected its single row.
        QVERIFY(picker().applyAvailable());
        QVERIFY(available.count() > 0);

        picker().apply();
        // Apply puts a new object in the slot in place of the suggestion: its type is ManualPlace,
        // while its query keeps the suggestion's id.
        const auto attached = container.attachedLocation();
        QVERIFY(attached);
        QVERIFY(attached != chosen);
        QCOMPARE(attached->type(), TandrelBase::Model::LocationTypeNamespace::ManualPlace);
        QCOMPARE(attached.dynamicCast<tb::LocationSuggestionViewModel>()->query(), QStringLiteral("501"));
        QCOMPARE(titles(*recent().locations()), QStringList{"Café de Flore"});
        QCOMPARE(rows("SELECT r.title, p.query FROM RecentLocation r JOIN Place p ON p.reference = r.id"),
                 QStringList{"Café de Flore|501"});

        // A place picked before comes back as a new suggestion row.
        picker().attachLocationViewModel(&container);
        QCOMPARE(picker().manualList()->count(), 1);
        // Unlike the first time, when the row was the attached suggestion itself, the slot's own
        // object must not be the one listed.
        QVERIFY(picker().manualList()->at(0) != attached.staticCast<QObject>());
        QVERIFY(picker().applyAvailable());
    }

    // Walks rows A and B through their selection states: no rows at all, then none, one and both
    // selected. Apply is available only with exactly one selected.
    void applyNeedsExactlyOneRowOrARecentSelection()
    {
        tb::LocationContainerViewModel container;
        picker().attachLocationViewModel(&container);
        QCOMPARE(picker().manualList()->count(), 0);
        QVERIFY(!picker().applyAvailable());
        // Rows as a scan lists them.
        picker().manualList()->append(Base::NotifyList::Items{suggestion("1", "A"), suggestion("2", "B")});
        auto* selection = picker().manualLocationsSelection();
        const auto* model = picker().manualLocationsList();
        QVERIFY(!picker().applyAvailable());
        selection->select(model->index(0), QItemSelectionModel::Select);
        QVERIFY(picker().applyAvailable());
        selection->select(model->index(1), QItemSelectionModel::Select);
        QVERIFY(!picker().applyAvailable());
        // ClearAndSelect drops A and leaves B alone selected, which is why apply below gives the
        // container the text "B".
        selection->select(model->index(1), QItemSelectionModel::ClearAndSelect);
        QVERIFY(picker().applyAvailable());

        // The page decides which selection counts. B is still selected on the Manual page, but the
        // Recent page has no selection yet, so apply is unavailable until the page changes back.
        picker().setPage(CustomLocationPickerViewModel::RecentPage);
        QVERIFY(!picker().applyAvailable());
        picker().setPage(CustomLocationPickerViewModel::ManualPage);
        picker().apply();
        QCOMPARE(container.text(), QStringLiteral("B"));
        picker().setPage(CustomLocationPickerViewModel::RecentPage);
        // Index 0 exists only because the apply above stored B as recent; -1 clears the selection
        // again.
        recent().setSelectedIndex(0);
        QVERIFY(picker().applyAvailable());
        QCOMPARE(recent().selectedLocationModel()->rowCount(), 1);
        recent().setSelectedIndex(-1);
        QCOMPARE(recent().selectedLocationModel()->rowCount(), 0);

        // No slot attached: nothing to apply to.
        CustomLocationPickerViewModel loose(nullptr, nullptr, nullptr);
        loose.apply();
        QCOMPARE(loose.recent()->locations()->count(), 0);
    }

    // The same title replaces the recent row and goes first; the Recent page
    // applies the selected one, moving it to the top with the selection.
    void recentLocationsReplaceByTitleAndApply()
    {
        tb::LocationContainerViewModel container;
        // The list goes from [Roma] to [Pan, Roma], and then the second Roma removes the old row
        // and goes first, giving [Roma, Pan]. The ids differ so that the stored query, "3", tells
        // which Roma was kept.
        for (const auto& place : {suggestion("1", "Roma"), suggestion("2", "Pan"), suggestion("3", "Roma")})
        {
            container.setAttachedLocation(place);
            picker().attachLocationViewModel(&container);
            picker().apply();
        }
        QCOMPARE(titles(*recent().locations()), (QStringList{"Roma", "Pan"}));
        QCOMPARE(rows("SELECT count(*) FROM RecentLocation"), QStringList{"2"});
        QCOMPARE(rows("SELECT p.query FROM RecentLocation r JOIN Place p ON p.reference = r.id WHERE r.title "
                      "= 'Roma'"),
                 QStringList{"3"});

        picker().attachLocationViewModel(&container);
        // Set after attaching, because attaching a slot that holds a place turns to the Manual
        // page.
        picker().setPage(CustomLocationPickerViewModel::RecentPage);
        // Row 1 is Pan. Applying moves it to row 0, and the selected index has to follow it there.
        recent().setSelectedIndex(1);
        picker().apply();
        QCOMPARE(container.text(), QStringLiteral("Pan"));
        QCOMPARE(titles(*recent().locations()), (QStringList{"Pan", "Roma"}));
        QCOMPARE(recent().selectedIndex(), 0);
        QCOMPARE(recent().selectedLocation()->title(), QStringLiteral("Pan"));

        // The next run lists them from app.db; the recent ones answer typed
        // text as the editor's first suggestion source.
        scene_.reset();
        // Only the scene is rebuilt; home_ stays, so the new scene reads the same app.db. The
        // reset comes first because a plain assignment would build the new scene while the old one
        // was still alive.
        scene_ = std::make_unique<Scene>();
        QCOMPARE(titles(*recent().locations()), (QStringList{"Pan", "Roma"}));
        QCOMPARE(recent().locations()->at<tb::LocationViewModel>(0)->type(),
                 TandrelBase::Model::LocationTypeNamespace::ManualPlace);
        // Lower-case "ro" has to find "Roma" whatever its case, and "Pan" must stay out.
        picker().makeSuggestions("ro");
        const auto found = picker().suggestions(3);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].dynamicCast<tb::LocationViewModel>()->title(), QStringLiteral("Roma"));
    }

    // The editor's slot gives the scheduled post its place.
    void theEditorsPostCarriesThePickedPlace()
    {
        QVERIFY(scene_->loaded());
        const auto card = scene_->add<ViewModel::AccountViewModel>("anna");
        QVERIFY(card);
        auto* editor = scene_->accounts->addPublicationViewModel();
        editor->init(card.data(), ViewModel::AddPublicationViewModel::kPagePhoto);
        auto* post = editor->addPostViewModel();
        QCOMPARE(post->customLocationPickerViewModel(), &picker());
        QVERIFY(!post->place());
        // The container is the post's own slot, so the picker is never handed the post: what apply
        // attaches there turns up in post->place() with the id 777.
        post->locationContainer()->setAttachedLocation(suggestion("777", "Jardin"));
        picker().attachLocationViewModel(post->locationContainer());
        picker().apply();
        QVERIFY(post->place());
        QCOMPARE(QString::fromStdString(post->place()->id()), QStringLiteral("777"));
        post->reset();
        QVERIFY(!post->place());
        QCOMPARE(post->locationContainer()->text(), QString());
    }
};

SCHEDULER_TEST(LocationPickerTest)

#include "LocationPicker_test.moc"
