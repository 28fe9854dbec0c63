/*
 * Adds the scheduler's own settings to the shared base class: it opens the application database,
 * hands out its storages and extends the options with which the engine is created. The posting
 * priority lives in a two-row list. restore() sets the row from QSettings, and a change of the row
 * is passed to the engine and saved again. The database is opened in the constructor, so the
 * methods that use it need no null check.
 */
#include "Scheduler/ViewModel/SettingsViewModel.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <sqlite3.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include <velquor/sqlite/SQLiteAPI.h>

#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/scheduling/PostScheduler.h>

#include <Base/FileSystem.h>
#include <Gui/ListModelWithIndex.h>

#include "Scheduler/Model/ApplicationDatabase.h"

namespace ViewModel
{

namespace
{

// Read by restore() and written by priorityListIndexChanged(); changing the text would lose the
// users' saved choice.
const char* const kPostingPriorityKey = "Settings/postingPriority";

// Row of the priority list to the engine's value.
const velquor::instagramcommunity::SchedulerPostingPriority kPriorities[] = {
    velquor::instagramcommunity::SchedulerPostingPriority::PostsOrder,
    velquor::instagramcommunity::SchedulerPostingPriority::PostingTime};

// Call inside a catch block: SQLite's own words for the failure.
std::string sqliteText()
{
    // Throws the current exception again to sort it by type. The boost handler stands before the
    // std one because an exception can derive from both, and the first matching handler wins.
    try
    {
        throw;
    }
    catch (const boost::exception& error)
    {
        // The pointer is null if the exception carries no SQLite code; the full diagnostic text is
        // used then.
        if (const int* code = boost::get_error_info<velquor::sqlite::errinfo_sqlite_code>(error))
            return sqlite3_errstr(*code);
        return boost::diagnostic_information(error);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    catch (...)
    {
        return boost::current_exception_diagnostic_information();
    }
}

} // namespace

// The labels must stay in the order of kPriorities, because the row number is the index into that
// table.
SettingsViewModel::SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                                     QObject* parent)
    : TandrelBase::ViewModel::SettingsViewModel(updateManager, parent),
      priorityList_(new Gui::ListModelWithIndex(
          {QCoreApplication::translate("ViewModel::SettingsViewModel", "Posts' order"),
           QCoreApplication::translate("ViewModel::SettingsViewModel", "Time")}))
{
    connect(priorityList_, &Gui::ListModelWithIndex::indexChanged, this,
            &SettingsViewModel::priorityListIndexChanged);
    const QString path = databasePath();
    try
    {
        database_ = Model::ApplicationDatabase::create(path.toStdString());
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the list is freed here.
        // sqliteText() is called while the first exception is still being handled, which its
        // rethrow needs.
        delete priorityList_;
        throw std::runtime_error("Cannot open \"" + path.toStdString() + "\": " + sqliteText());
    }
}

SettingsViewModel::~SettingsViewModel()
{
    delete priorityList_;
    database_.reset();
}

QString SettingsViewModel::databasePath()
{
    const QString folder = Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true);
    // An empty result is treated as failure. The second call supplies the path for the message.
    if (folder.isEmpty())
        throw std::runtime_error(
            "Cannot create the data folder \"" +
            Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, false).toStdString() +
            "\"");
    return folder + QDir::separator() + QStringLiteral("app.db");
}

boost::shared_ptr<TandrelBase::Model::EmojiStorage> SettingsViewModel::emojiStorage() const
{
    return database_->emojiStorage();
}

boost::shared_ptr<TandrelBase::Model::LocationStorage> SettingsViewModel::locationStorage() const
{
    return database_->locationStorage();
}

// Without a saved value row 0 is used. If the saved value is not a number, the list keeps its
// current row.
void SettingsViewModel::restore()
{
    TandrelBase::ViewModel::SettingsViewModel::restore();
    bool ok = false;
    const int row = QSettings().value(kPostingPriorityKey, 0).toInt(&ok);
    if (ok)
        priorityList_->setIndex(row);
}

velquor::instagramcommunity::Settings SettingsViewModel::createSdkSettings() const
{
    velquor::instagramcommunity::Settings settings =
        TandrelBase::ViewModel::SettingsViewModel::createSdkSettings();
    // Applied on top of the base class's settings, which are kept otherwise.
    settings.logName("scheduler").disableActivityFeed(true);
    return settings;
}

velquor::instagramcommunity::CoreOptions SettingsViewModel::createCoreOptions() const
{
    velquor::instagramcommunity::CoreOptions options =
        TandrelBase::ViewModel::SettingsViewModel::createCoreOptions();
    endpoints_.applyTo(options);
    // Combined with "or", so rows in the database can switch the option on, but an option already
    // set by the base class or the endpoints is never switched off.
    options.dataBesideDatabase = options.dataBesideDatabase || database_->holdsRows();
    return options;
}

void SettingsViewModel::priorityListIndexChanged()
{
    const auto engine = context();
    const int row = priorityList_->index();
    // Rows 0 and 1 are valid; -1 or 2 would read outside kPriorities. Without an engine nothing is
    // applied or saved.
    if (!engine || row < 0 || row >= int(std::size(kPriorities)))
        return;
    engine->setSchedulerPostingPriority(kPriorities[row]);
    // Saved after the engine has been given the value, as the row number that restore() reads
    // back.
    QSettings().setValue(kPostingPriorityKey, row);
}

} // namespace ViewModel
