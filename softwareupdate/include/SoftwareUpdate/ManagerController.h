#pragma once

// The update manager's desktop face in a normal run: the automatic checks
// (the first soon after start, then periodically), the update dialogs for
// the manager's signals, and the user's choices as calls on the manager.
// The manager's state decides; the controller only owns its dialogs.

#include <chrono>
#include <memory>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include "SoftwareUpdate/Manager.h"

namespace SoftwareUpdate
{

class DownloadView;
class UpdateView;

class ManagerController : public QObject
{
    Q_OBJECT

public:
    ManagerController(const QSharedPointer<SoftwareUpdate::Manager>& manager, const QString& siteUrl,
                      const QString& supportMailUrl, QObject* parent = nullptr,
                      std::chrono::milliseconds firstCheck = std::chrono::seconds(10),
                      std::chrono::milliseconds period = std::chrono::hours(3));
    ~ManagerController() override;

    // The dialogs now open (possibly hidden), else null.
    UpdateView* updateView() const { return updateView_.get(); }
    DownloadView* downloadView() const { return downloadView_.get(); }

protected slots:
    void managerStateChanged();
    void managerCheckStarted();
    void managerUpdateNotAvailable();
    void managerUpdateAvailable(const SoftwareUpdate::Patch& patch);
    void managerUpdateFailed(SoftwareUpdate::Manager::Error error, const QString& description);
    void managerDownloadProgress(qlonglong received, qlonglong total);
    void managerDownloadCompleted();
    void managerExtractProgress(int completeness);
    void managerExtractCompleted();
    void viewSkipSelected();
    void viewLaterSelected();
    void viewDownloadSelected(bool manual, const QString& manualUrl);
    void viewInstallSelected();
    void viewCancelSelected();
    void timerTimeout();

private:
    void replaceDownloadView(std::unique_ptr<DownloadView> view);
    void closeDialogs();

    QSharedPointer<Manager> manager_;
    QString siteUrl_;
    QString supportMailUrl_;
    std::unique_ptr<UpdateView> updateView_;
    std::unique_ptr<DownloadView> downloadView_;
    QTimer timer_;
};

} // namespace SoftwareUpdate
