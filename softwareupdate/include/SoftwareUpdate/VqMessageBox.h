#pragma once

// The updater's modal information box with an optional action button.

#include <QString>

namespace SoftwareUpdate
{

class VqMessageBox
{
public:
    // 0 for the action (or the only "OK") button, 1 for "Close", -1 when the
    // box ended without a button.
    static int showMessage(const QString& title, const QString& text, const QString& actionText);
};

} // namespace SoftwareUpdate
