// The registrations of a real start-up: the program itself runs with the
// registration recorder preloaded, which notes every call where it reaches
// Qt and ends the program once its event loop runs. The calls are compared
// with the tables: the shared screens' routine, then the scheduler's, both
// while the application object is built, then start-up's own four.
#include <map>
#include <tuple>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <Feedback/Communication.h>
#include <Notification/UserNotificationCenter.h>

#include "RegistrationRecorder.h"
#include "RegistrationTable.h"
#include "Scheduler/Model/Publication.h"
#include "Scheduler/ViewModel/AccountsViewModel.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddPublicationViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/CaptionTemplatesViewModel.h"
#include "Scheduler/ViewModel/CustomLocationPickerViewModel.h"
#include "Scheduler/ViewModel/MainViewModel.h"
#include "Scheduler/ViewModel/MobilePreviewViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "Scheduler/ViewModel/PublicationViewModel.h"
#include "Scheduler/ViewModel/ScheduleViewModel.h"
#include "Scheduler/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace
{

using RegistrationRecorder::Call;
using RegistrationTable::Row;

// The scheduler's routine.
std::vector<Row> schedulerRows()
{
    using namespace RegistrationTable;
    using namespace ViewModel;
    // The first argument numbers the rows 1 to 33 in the order the test expects the calls, so a
    // row put in the middle renumbers those after it. The same enumeration stands at 6 and 10 on
    // purpose: everyNameOnlyByItsOwner counts rows, and with one of them dropped it would expect
    // one registration fewer. The string is the registered name and may differ from the class, as
    // "Caption *" for CaptionViewModel.
    return {
        pointer<AccountsViewModel>(1, "AccountsViewModel *"),
        pointer<AccountViewModel>(2, "AccountViewModel *"),
        pointer<AddPostViewModel>(3, "AddPostViewModel *"),
        enumeration<AddPostViewModel::CaptionError>(4, "ViewModel::AddPostViewModel::CaptionError"),
        uncreatable<AddPostViewModel>(5, "AddPostViewModel", "Cant'create AddPostViewModel!"),
        enumeration<AddPublicationViewModel::PublicationType>(
            6, "ViewModel::AddPublicationViewModel::PublicationType"),
        pointer<AddPublicationViewModel>(7, "AddPublicationViewModel *"),
        pointer<AddStoryViewModel>(8, "AddStoryViewModel *"),
        uncreatable<AddPublicationViewModel>(9, "AddPublicationViewModel",
                                             "Cant'create AddPublicationViewModel!"),
        enumeration<AddPublicationViewModel::PublicationType>(
            10, "ViewModel::AddPublicationViewModel::PublicationType"),
        pointer<CaptionViewModel>(11, "Caption *"),
        pointer<CaptionTemplatesViewModel>(12, "CaptionTemplatesViewModel *"),
        pointer<CaptionTemplatesFilter>(13, "CaptionTemplatesFilter *"),
        pointer<CustomLocationPickerViewModel>(14, "CustomLocationPickerViewModel *"),
        uncreatable<MainViewModel>(15, "MainViewModel", "Cant'create MainViewModel!"),
        pointer<MobilePreviewViewModel>(16, "MobilePreviewViewModel *"),
        pointer<PeriodFilter>(17, "PeriodFilter *"),
        pointer<PhotoDraftViewModel>(18, "PhotoDraftViewModel *"),
        enumeration<PhotoDraftViewModel::Error>(19, "ViewModel::PhotoDraftViewModel::Error"),
        uncreatable<PhotoDraftViewModel>(20, "PhotoDraftViewModel", "Cant'create PhotoDraftViewModel!"),
        value<Model::PublicationType>(21, "Model::PublicationType"),
        enumeration<Model::PublicationType::Type>(22, "Model::PublicationType::Type"),
        uncreatable<Model::PublicationType>(23, "PublicationType", "Cant'create PublicationType!"),
        pointer<PublicationViewModel>(24, "PublicationViewModel *"),
        uncreatableMetaObject(25, "Publication", Model::Publication::staticMetaObject,
                              "Cant'create Publication!"),
        enumeration<Model::Publication::PostingError>(26, "Model::Publication::PostingError"),
        enumeration<Model::Publication::Status>(27, "Model::Publication::Status"),
        uncreatable<PublicationViewModel>(28, "PublicationViewModel", "Cant'create PublicationViewModel!"),
        pointer<RecentLocationsViewModel>(29, "RecentLocationsViewModel *"),
        pointer<SettingsViewModel>(30, "SettingsViewModel *"),
        uncreatable<SettingsViewModel>(31, "SettingsViewModel", "Cant'create SettingsViewModel!"),
        uncreatable<ScheduleViewModel>(32, "ScheduleViewModel", "Cant'create ScheduleViewModel!"),
        pointer<ScheduleViewModel>(33, "ScheduleViewModel *"),
    };
}

// What start-up registers itself, after the routines.
std::vector<Row> startupRows()
{
    using namespace RegistrationTable;
    // The numbers start at 1 again because these rows are looked for as a run of their own. The
    // first three name their module; the last leaves it out, as the scheduler's rows do.
    return {
        creatable<Feedback::Communication>(1, "Communication", "velquor.feedback"),
        uncreatableMetaObject(2, "NotificationType", Notification::NotificationType::staticMetaObject,
                              "Cant'create Notification::NotificationType enum!", "velquor.notification"),
        singleton<Notification::UserNotificationCenter>(3, "UserNotificationCenter", "velquor.notification"),
        uncreatable<ViewModel::CustomLocationPickerViewModel>(4, "CustomLocationPickerViewModel",
                                                              "Can't create CustomLocationPickerViewModel!"),
    };
}

// What a name is registered as: a meta type's name, or a QML type's.
std::tuple<bool, std::string, std::string> key(const Call& call)
{
    // The leading bool keeps a meta type and a QML type of the same text apart. The phase is left
    // out, so a name registered once during construction and once in main gives one key counted
    // twice.
    return {call.kind == "name", call.module, call.name};
}

} // namespace

// The program runs once, in initTestCase, and the tests only read own_. Qt Test runs none of them
// if initTestCase fails, so they may count on a filled list.
class StartupRegistrationTest : public QObject
{
    Q_OBJECT

    std::vector<Call> own_;

    // The calls keep their recorded order, which the search for runs depends on. A phase that no
    // call carries gives an empty list, not an error.
    std::vector<Call> inPhase(const char* phase) const
    {
        std::vector<Call> calls;
        for (const Call& call : own_)
            if (call.phase == phase)
                calls.push_back(call);
        return calls;
    }

private slots:
    void initTestCase()
    {
        // The folder is deleted when this function returns, so whatever the tests need has to be
        // in own_ by then. It is declared before the process, and so outlives it on an early
        // return too.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        {
            // The inner block destroys the QSettings before the program starts, and its destructor
            // writes pending changes to disk. Without the block the program could read the file
            // before they are there.
            QSettings settings(SchedulerTest::programSettings(home.path()), QSettings::IniFormat);
            SchedulerTest::closeOutsideEndpoints(settings);
        }
        const QString record = home.filePath("registrations.txt");
        // These variables go to the child only, so the recorder is not loaded into the test
        // itself. The two macros are joined with a blank between them, and trimmed() drops that
        // blank if ASAN_RUNTIME is empty.
        QProcessEnvironment extra;
        extra.insert("REGISTRATION_RECORD", record);
        // A sanitized program needs its runtime first among the libraries.
        extra.insert("LD_PRELOAD", QStringLiteral(ASAN_RUNTIME " " RECORDER_MODULE).trimmed());
        QProcess program;
        SchedulerTest::startProgram(program, home.path(), {}, extra);
        // A program that could not be started is NotRunning as well, so without this check the
        // wait below would end at once as if the program had finished.
        QVERIFY(program.waitForStarted());
        // A start and exit of the sanitized program take up to a minute on a
        // loaded machine.
        QByteArray output;
        // qWaitFor keeps handling events, through which QProcess learns of output and of the exit.
        // It gives false if the program still runs after six times kTimeout.
        const bool ended = QTest::qWaitFor(
            [&]
            {
                output += program.readAll();
                return program.state() == QProcess::NotRunning;
            },
            6 * SchedulerTest::kTimeout);
        output += program.readAll();
        // Checked before the exit status, which means nothing while the program runs. The message
        // carries the last 4000 bytes of output, or all of it if shorter.
        QVERIFY2(ended, output.right(4000).constData());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 output.right(4000).constData());

        QFile file(record);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(record));
        std::vector<Call> calls;
        // A closing line break leaves an empty last piece: "a\nb\n" splits into "a", "b" and "".
        // It is skipped so that parse gets no empty line.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                calls.push_back(Call::parse(line.toStdString()));
        own_ = RegistrationTable::ownCalls(calls);
        QVERIFY(!own_.empty());
    }

    // While the application object is built: the shared screens' routine,
    // the names it adds beyond its table, then the scheduler's routine, last.
    void routinesInTheirTablesOrder()
    {
        const std::vector<Call> calls = inPhase("construction");
        const std::vector<Row> shared = RegistrationTable::sharedScreens();
        const std::vector<Row> scheduler = schedulerRows();
        std::string why;
        // The result is the index in calls of the run's first row, or negative with the reason in
        // why.
        const int sharedStart = RegistrationTable::findRun(calls, shared, &why);
        QVERIFY2(sharedStart >= 0, why.c_str());
        const int schedulerStart = RegistrationTable::findRun(calls, scheduler, &why);
        QVERIFY2(schedulerStart >= 0, why.c_str());
        // The runs may not overlap: with 40 shared rows found at index 2, the scheduler's may
        // start at 42 at the earliest.
        QVERIFY2(schedulerStart >= sharedStart + int(shared.size()), "the scheduler's routine ran first");
        // The scheduler's last row must be the last call of the phase: its 33 rows in a list of 80
        // calls have to start at 47.
        QCOMPARE(std::size_t(schedulerStart) + scheduler.size(), calls.size());

        std::vector<Row> rows = shared;
        rows.insert(rows.end(), scheduler.begin(), scheduler.end());
        // Walks the calls between the two runs, indexes 42 to 46 in such a case. None may reuse a
        // key from either table; if the runs touch, there is nothing to check.
        for (std::size_t i = std::size_t(sharedStart) + shared.size(); i < std::size_t(schedulerStart); ++i)
            for (const Row& row : rows)
                QVERIFY2(key(calls[i]) != key(row.call()), calls[i].line().c_str());
    }

    // After it: start-up's four, with nothing of ours between them.
    void startupRegistersItsOwnAfterTheRoutines()
    {
        std::string why;
        // Unlike the scheduler's run, this one may have other calls of its phase before or after
        // it.
        QVERIFY2(RegistrationTable::findRun(inPhase("main"), startupRows(), &why) >= 0, why.c_str());
    }

    // Each name is registered by its table's owner only, as often as the
    // tables register it: "MainViewModel" and "SettingsViewModel" by both
    // routines, the scheduler's last (QML keeps the last registration of a
    // name, Qt's meta types the first).
    void everyNameOnlyByItsOwner()
    {
        std::vector<Row> rows = RegistrationTable::sharedScreens();
        for (const auto& table : {schedulerRows(), startupRows()})
            rows.insert(rows.end(), table.begin(), table.end());
        std::map<std::tuple<bool, std::string, std::string>, int> expected;
        for (const Row& row : rows)
            ++expected[key(row.call())];
        // Names in no table are passed over, so extra registrations under other names do not fail
        // this test. Both phases count together.
        std::map<std::tuple<bool, std::string, std::string>, int> made;
        for (const Call& call : own_)
            if (expected.count(key(call)))
                ++made[key(call)];
        // made[name] gives 0 for a name that was never registered, so a missing one fails just as
        // a repeated one does. "Communication" has one row among start-up's: 0 or 2 calls for it
        // would fail if no other table lists it.
        for (const auto& [name, count] : expected)
            QVERIFY2(made[name] == count, qPrintable(QString("%1 %2: made %3 times, the tables say %4")
                                                         .arg(QString::fromStdString(std::get<1>(name)),
                                                              QString::fromStdString(std::get<2>(name)))
                                                         .arg(made[name])
                                                         .arg(count)));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc include has to stay below it;
// without it the class's meta-object code would be missing at link time.
SCHEDULER_TEST(StartupRegistrationTest)

#include "Registrations_test.moc"
