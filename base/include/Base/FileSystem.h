#pragma once

// File and folder names, path length rules, standard folders and small file
// operations; also the QML singleton FileSystem.

#include <QFile>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace Base
{

class FileSystem : public QObject
{
    Q_OBJECT
public:
    enum Location
    {
        ResourcesLocation = 0
    };
    Q_ENUM(Location)

    explicit FileSystem(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QString changeFilePathExt(const QString& filepath, const QString& ext = QString());
    Q_INVOKABLE static QString generateFileName(const QString& ext = QString());
    Q_INVOKABLE static QString generateFilePath(const QString& directory, const QString& filename,
                                                const QString& ext = QString());
    // A null string when every numbered name up to 9999 is taken.
    Q_INVOKABLE static QString generateUniqueFilePath(const QString& directory,
                                                      const QString& filename = QString(),
                                                      const QString& ext = QString());
    Q_INVOKABLE static QString generatePartFilePath(const QString& path);
    Q_INVOKABLE static QString filterInvalidSymbols(QString name, bool directory = false);
    Q_INVOKABLE static QString validatePath(const QString& basename, bool isFile = true);
    Q_INVOKABLE static QString validateDirBaseName(const QString& basename);
    Q_INVOKABLE static QString cropBaseName(const QString& baseName, int extraSymbols);
    Q_INVOKABLE static int countExtraSymbols(const QString& path, const QStringList& fileNames);
    Q_INVOKABLE static bool isLengthLimitExists();
    Q_INVOKABLE static int maxPathLength();
    Q_INVOKABLE static int maxSelectablePathLength();
    Q_INVOKABLE static int recommendedMaxPathLength();
    // With isWritable the application name is appended to Qt's writable
    // folder; null when there is no folder or it cannot be created.
    Q_INVOKABLE static QString location(QStandardPaths::StandardLocation location, bool isWritable = false,
                                        bool makeDirectory = false);
    Q_INVOKABLE static QString location(Location location, const QString& subDirectory = QString());
    Q_INVOKABLE static bool copy(const QString& source, const QString& target, bool overwrite = false,
                                 bool recursive = true);
    Q_INVOKABLE static bool remove(const QString& path, bool contentOnly = false, bool recursive = true);
    // Shows a file selected in the file manager (needs an event loop for the
    // answer), or opens a folder.
    Q_INVOKABLE static void show(const QString& path);
    Q_INVOKABLE static void open(const QString& path);

    // Opens a file the user named (a photo) for reading only when it is a
    // regular file, without blocking on a FIFO or device put in its place;
    // false with the reason in words otherwise ("not a regular file (a
    // FIFO)").
    static bool openRegularFile(QFile& file, const QString& path, QString* reason = nullptr);

    // Longest file or folder name in UTF-8 bytes that Linux file systems take.
    static int maxNameBytes() { return 255; }
    // How long show() waits for the file manager before opening the folder.
    static void setShowTimeout(int milliseconds);
};

} // namespace Base
