#pragma once

// The end-user agreement, asked once per version: acceptance is kept under
// "Agreement/<document>_v<version>"; declining ends the run.

#include <QString>
#include <QStringList>

namespace Agreement
{

class Manager
{
public:
    // True when this version was accepted now or earlier, or when no
    // agreement file ("<document>.txt", else "<document>") lies in any of
    // the folders (by default the executable's); false when the user
    // declines.
    static bool validate(const QString& application, const QString& document, unsigned version,
                         const QStringList& folders = QStringList());

    // The first folder's "<document>.txt", else its "<document>"; empty when
    // none has either.
    static QString findDocument(const QString& document, const QStringList& folders);
    static QString settingsKey(const QString& document, unsigned version);

private:
    Manager() = delete;
};

} // namespace Agreement
