#pragma once

// The update chosen from the update feed: what the dialogs show and where
// the package comes from. A plain value that travels through queued
// connections.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace SoftwareUpdate
{

struct Patch
{
    QString title;
    // The notes of the chosen version and of every later, still newer item.
    QStringList descriptions;
    // Invalid when the feed gave no readable RFC 2822 date.
    QDateTime pubDate;
    QString version;
    // Installed by hand from link: no package, a newer installed version
    // needed, or a program folder this user cannot write.
    bool manual = false;
    QString link;
    QString url;
    // "lzma" for a 7z package, "zip" otherwise.
    QString type;
    // As the feed wrote it.
    QString md5;
    QString minimumSystemVersion;

    bool isEmpty() const { return version.isEmpty() && url.isEmpty() && link.isEmpty(); }
};

} // namespace SoftwareUpdate

Q_DECLARE_METATYPE(SoftwareUpdate::Patch)
