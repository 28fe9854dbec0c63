/*
 * Shows a modal information box with the updater's icon and returns the position of the button
 * that ended it. The buttons are added by hand and kept in a list, so the result follows that list
 * and not Qt's button codes. With an action text, 0 is the action and 1 is Close; without one, the
 * single OK also gives 0, so a caller has to remember whether it offered an action.
 */
#include "SoftwareUpdate/VqMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <Base/Graphics.h>
#include <Gui/Window.h>

#include "Resources.h"

namespace SoftwareUpdate
{

int VqMessageBox::showMessage(const QString& title, const QString& text, const QString& actionText)
{
    // Has to precede the QFile::exists test below, which finds the icon only once the resources
    // are registered.
    initResources();
    QMessageBox box(
        QMessageBox::Information, QCoreApplication::translate("QCoreApplication", "Software Update"), title,
        QMessageBox::NoButton, QApplication::activeWindow(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setInformativeText(text);
    const QString icon = QStringLiteral(":/image/messagebox-icon.png");
    if (QFile::exists(icon))
        box.setIconPixmap(Base::Graphics::deviceDependentPixmap(icon));

    QList<QAbstractButton*> buttons;
    if (!actionText.isEmpty())
    {
        buttons << box.addButton(actionText, QMessageBox::AcceptRole);
        buttons << box.addButton(QCoreApplication::translate("SoftwareUpdate::VqMessageBox", "Close"),
                                 QMessageBox::RejectRole);
    }
    else
    {
        buttons << box.addButton(QCoreApplication::translate("SoftwareUpdate::VqMessageBox", "OK"),
                                 QMessageBox::AcceptRole);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    // Escape counts as the last button: Close when there is an action, otherwise OK.
    box.setEscapeButton(buttons.last());

    // At least 320 pixels wide, whatever the texts.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(320, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());

    Gui::Window::centerInActiveWindow(&box, true);
    box.exec();
    // Valid only after exec() has returned, and while the box still owns the buttons in the list.
    return buttons.indexOf(box.clickedButton());
}

} // namespace SoftwareUpdate
