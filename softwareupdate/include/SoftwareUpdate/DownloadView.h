#pragma once

// The progress dialog: checking, downloading, extracting, ready to install,
// installing. Cancel, Escape and "Install and Relaunch" are reported as
// signals; the dialog never closes itself.

#include <QDialog>

class Ui_DownloadView;

namespace SoftwareUpdate
{

class DownloadView : public QDialog
{
    Q_OBJECT

public:
    explicit DownloadView(QWidget* parent = nullptr);
    ~DownloadView() override;

    void processCheckStarted();
    // A total of 0 or less shows an empty bar without the size text.
    void processDownloadProgress(qlonglong received, qlonglong total);
    void processDownloadCompleted();
    void processExtractProgress(int completeness);
    void processExtractCompleted();
    // Cancel stays visible but disabled: an installation cannot be stopped.
    void processInstallStarted();

signals:
    void installSelected();
    void cancelSelected();

protected slots:
    void buttonClicked();

public slots:
    // Escape or a close request: cancel, unless a button was clicked since
    // the dialog was last shown.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setPhase(const QString& title, int progress, bool cancel, bool action);

    Ui_DownloadView* ui_;
    bool buttonPressed_ = false;
};

} // namespace SoftwareUpdate
