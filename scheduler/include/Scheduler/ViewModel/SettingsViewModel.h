#pragma once

// The scheduler's settings: the product family's preferences and engine,
// plus "app.db" and the posting priority of the post schedulers. The
// credentials key goes through the family's key store, never the settings
// file. GUI thread only.

#include <QSharedPointer>

#include <boost/shared_ptr.hpp>

#include <TandrelBase/ViewModel/SettingsViewModel.h>

#include "Scheduler/NetworkEndpoints.h"

namespace Gui
{
class ListModelWithIndex;
}

namespace Model
{
class ApplicationDatabase;
}

namespace ViewModel
{

class SettingsViewModel : public TandrelBase::ViewModel::SettingsViewModel
{
    Q_OBJECT
    Q_PROPERTY(Gui::ListModelWithIndex* priorityList READ priorityList CONSTANT)

public:
    // Opens "app.db" in the data folder; throws (with the path and SQLite's
    // text) when it cannot.
    explicit SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                               QObject* parent = nullptr);
    ~SettingsViewModel() override;

    Gui::ListModelWithIndex* priorityList() const { return priorityList_; }
    boost::shared_ptr<Model::ApplicationDatabase> applicationDatabase() const { return database_; }

    boost::shared_ptr<TandrelBase::Model::EmojiStorage> emojiStorage() const override;
    boost::shared_ptr<TandrelBase::Model::LocationStorage> locationStorage() const override;
    void restore() override;
    velquor::instagramcommunity::Settings createSdkSettings() const override;
    // The engine's addresses from endpoints (see setNetworkEndpoints).
    velquor::instagramcommunity::CoreOptions createCoreOptions() const override;
    // Before restore(): the addresses read at start; without them the
    // engine keeps its own defaults.
    void setNetworkEndpoints(const Scheduler::NetworkEndpoints& endpoints) { endpoints_ = endpoints; }

    // The file "app.db" is opened from.
    static QString databasePath();

private slots:
    void priorityListIndexChanged();

private:
    Gui::ListModelWithIndex* priorityList_;
    boost::shared_ptr<Model::ApplicationDatabase> database_;
    Scheduler::NetworkEndpoints endpoints_;
};

} // namespace ViewModel
