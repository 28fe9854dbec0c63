#pragma once

// The dialog that offers a newer version: its release notes and the choices
// skip, later and install (or download, for a version installed by hand).
// It only reports the choice; its controller closes it.

#include <QDialog>

#include "SoftwareUpdate/Patch.h"

class QCheckBox;
class QSpacerItem;
class Ui_UpdateView;

namespace SoftwareUpdate
{

class UpdateView : public QDialog
{
    Q_OBJECT

public:
    UpdateView(const QString& appName, const QString& appVersion, const SoftwareUpdate::Patch& patch,
               QWidget* parent = nullptr);
    ~UpdateView() override;

    QCheckBox* autoUpdateBox() const;
    // The spacer above the check box, shrunk when the box is hidden.
    QSpacerItem* autoUpdateBoxSpacer() const;

    // The HTML of the notes box: the system requirement as a coloured band
    // (dark or light by the background's lightness), then each note.
    static QString releaseNotesHtml(const SoftwareUpdate::Patch& patch, const QColor& background,
                                    int pointSize);

signals:
    void skipSelected();
    void laterSelected();
    void installSelected(bool manual, const QString& manualUrl);

protected:
    bool event(QEvent* event) override;

protected slots:
    void buttonClicked();

private:
    // The form's width on every platform; the height its layout needs there.
    void fitToForm();

    Ui_UpdateView* ui_;
    const Patch patch_;
    int formWidth_ = 0;
};

} // namespace SoftwareUpdate
