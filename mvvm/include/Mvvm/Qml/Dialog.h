#pragma once

// The one way a QML view reaches the screen: showDialog creates a window for
// a QML file, hands it its view model as "dataContext" and configures it from
// the optional "dialog…" members of the view's root object. The same class
// offers message boxes and file dialogs, remembering the last folder of each
// kind per settings suffix.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class QWindow;

namespace Mvvm
{
namespace Qml
{

class Dialog : public QObject
{
    Q_OBJECT

public:
    enum DialogType
    {
        // Modal to the whole application; transient for the parent window.
        ApplicationModalDialog = 0,
        // Modal to its parent window only.
        WindowModalDialog = 1,
        // Independent, non-modal.
        FloatingDialog = 2,
        MainWindow = 3
    };
    Q_ENUM(DialogType)

    // QMessageBox's icon numbers.
    enum IconType
    {
        NoIcon = 0,
        InformationIcon = 1,
        WarningIcon = 2,
        CriticalIcon = 3,
        QuestionIcon = 4
    };
    Q_ENUM(IconType)

    // QMessageBox's accept, reject and destructive roles.
    enum ButtonType
    {
        AcceptButton = 0,
        RejectButton = 1,
        DestructiveButton = 2
    };
    Q_ENUM(ButtonType)

    // defaultDirectory: where file dialogs start before anything is
    // remembered. A file dialog opens in its remembered folder while that
    // exists, else in the user's pictures folder, else in home.
    // settingsSuffix separates the remembered folders of several instances.
    explicit Dialog(const QString& defaultDirectory = QString(), const QString& settingsSuffix = QString(),
                    QObject* parent = nullptr);
    ~Dialog() override;

    // Returns the root's "dialogResult" (0 without it, and 0 when the view
    // does not load): after the window closes for the modal types, right
    // after showing for the others. parent null: the focus (else modal) window.
    Q_INVOKABLE static int showDialog(const QString& view, int type = ApplicationModalDialog);
    Q_INVOKABLE static int showDialog(const QString& view, QObject* viewModel,
                                      int type = ApplicationModalDialog, QObject* parent = nullptr,
                                      bool hideView = false);
    Q_INVOKABLE static int showDialog(const QString& view, const QVariant& viewModel,
                                      int type = ApplicationModalDialog, QObject* parent = nullptr,
                                      bool hideView = false);

    // buttons: maps with "text" and "role" (a ButtonType). Returns the index
    // of the clicked button, or -1.
    Q_INVOKABLE int showMessageDialog(const QString& text, int icon = NoIcon,
                                      const QString& caption = QString(),
                                      const QVariantList& buttons = QVariantList(), int defaultIndex = -1,
                                      int escapeIndex = -1, const QString& informativeText = QString(),
                                      const QString& detailedText = QString(),
                                      QObject* extra = nullptr) const;
    // Empty when cancelled. An empty directory means the remembered one; an
    // empty caption the application's name.
    Q_INVOKABLE QStringList showOpenDialog(bool singleSelect = true, const QString& filters = QString(),
                                           const QString& directory = QString(),
                                           const QString& caption = QString()) const;
    Q_INVOKABLE QString showSaveDialog(const QString& filters = QString(),
                                       const QString& directory = QString(),
                                       const QString& caption = QString(),
                                       const QString& fileName = QString()) const;
    Q_INVOKABLE QString showDirectoryDialog(const QString& directory = QString(),
                                            const QString& caption = QString()) const;

    // Shows and raises every main window (hidden ones included).
    static void showMainWindow();
    // Context properties, import and plug-in paths for every view created afterwards.
    static void addContextProperty(const QString& name, const QVariant& value);
    static void addImportPath(const QString& path);
    static void addPluginPath(const QString& path);
    // No dock icon and no debug prefixes on this platform: accepted and ignored.
    static void setHideDockIcon(bool hide);
    static void setDebugMainPrefix(const QString& prefix);
    static void setDebugImportPrefix(const QString& prefix);
    // The main window's normal geometry as remembered ("Dialog/mainWindowRect"),
    // also while it is maximised: un-maximising goes back to it.
    static QRect mainWindowRect();
    static void setMainWindowRect(const QRect& rect);
    // Whether the main window was maximised ("Dialog/mainWindowMaximized"); the
    // next main window shows maximised then.
    static bool mainWindowMaximized();
    static void setMainWindowMaximized(bool maximized);
    // Remembers the window's state, and its geometry while that is normal.
    static void rememberMainWindow(const QWindow* window);

    // Does nothing.
    void reloadDialog(QObject* view);

    QString openDialogDirectory() const { return m_openDialogDirectory; }
    QString saveDialogDirectory() const { return m_saveDialogDirectory; }
    QString dirDialogDirectory() const { return m_dirDialogDirectory; }

private:
    QString m_settingsSuffix;
    mutable QString m_openDialogDirectory;
    mutable QString m_saveDialogDirectory;
    mutable QString m_dirDialogDirectory;
};

} // namespace Qml
} // namespace Mvvm
