/*
 * Hosts QML files in top-level windows. showDialog gives a new QQuickView the shared context
 * properties and paths, loads the file, then turns the root object's "dialog…" properties into
 * title, size limits, flags and state. Modal types wait in a nested event loop until the window
 * hides; the others return right after showing. The main window's geometry and state are shared
 * through host(), which a Dialog instance reads from QSettings when constructed and writes back
 * when destroyed, along with its own file dialog folders. Shared properties and paths must be
 * added before showDialog, because a view copies them while it is set up.
 */
#include "Mvvm/Qml/Dialog.h"

#include <map>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPointer>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include "Base/FileSystem.h"
#include "Base/Logger.h"
#include "Base/Qml/ImageProvider.h"
#include "Gui/LogChannel.h"
#include "Gui/Window.h"
#include "Qml/DialogCallbacks.h"

namespace Mvvm
{
namespace Qml
{

namespace
{

// The two main window keys are used as they stand and so are common to all instances; the three
// folder keys get the instance's settings suffix appended.
const char* const kMainWindowRectKey = "Dialog/mainWindowRect";
const char* const kMainWindowMaximizedKey = "Dialog/mainWindowMaximized";
const char* const kOpenDirectoryKey = "Dialog/openDialogDirectory";
const char* const kSaveDirectoryKey = "Dialog/saveDialogDirectory";
const char* const kDirDirectoryKey = "Dialog/dirDialogDirectory";

// Process-wide state of the host; GUI thread only.
struct HostState
{
    std::map<QString, QVariant> contextProperties;
    QStringList importPaths;
    QStringList pluginPaths;
    QRect mainWindowRect;
    // The normal geometry before the last one, and whether the maximised
    // window still has the last one: a window manager may resize the window
    // before Qt learns that it maximised it, and no resize follows then.
    QRect earlierMainWindowRect;
    bool maximizedAtLastRect = false;
    bool mainWindowMaximized = false;

    // The rectangle to return to when the window is un-maximised. Without a valid earlier
    // rectangle, as after reading the settings, mainWindowRect is used even while maximised.
    QRect normalRect() const
    {
        return mainWindowMaximized && maximizedAtLastRect && earlierMainWindowRect.isValid()
                   ? earlierMainWindowRect
                   : mainWindowRect;
    }
};

// Constructed on the first call, so the static setters work before any Dialog instance exists.
HostState& host()
{
    static HostState state;
    return state;
}

const Base::Logger<Gui::LogChannel, Dialog>& logger()
{
    static const Base::Logger<Gui::LogChannel, Dialog> instance;
    return instance;
}

// QIcon takes file paths, not URLs: "qrc:/img/a.png" becomes ":/img/a.png", and a plain path
// passes through unchanged.
QString iconPath(const QString& text)
{
    QString path = text;
    return path.replace(QStringLiteral("qrc:/"), QStringLiteral(":/"));
}

// Every property of the view model declared as an image provider, under its name.
void addImageProviders(QQmlEngine* engine, QObject* viewModel)
{
    const QMetaObject* meta = viewModel->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
    {
        // The comparison is on the declared type's text, so a property declared as a pointer to a
        // subclass is skipped.
        const QMetaProperty property = meta->property(i);
        if (!property.isReadable() || qstrcmp(property.typeName(), "QQuickImageProvider*") != 0)
            continue;
        // Registered by name only (the type has no meta-type declaration).
        const QVariant value = property.read(viewModel);
        // Stays null when the value is not of the registered type; the proxy is added under the
        // property's name either way.
        QQuickImageProvider* provider = nullptr;
        if (value.userType() == QMetaType::type("QQuickImageProvider*"))
            provider = *static_cast<QQuickImageProvider* const*>(value.constData());
        // The engine owns the proxy; the view model keeps its provider.
        engine->addImageProvider(QString::fromLatin1(property.name()),
                                 new Base::Qml::ProxyImageProvider(provider));
    }
}

// The first test takes a plain QObject*, the second also pointers to derived classes. Anything
// else, such as a string or a map, gives null: showDialog then looks for no image providers but
// still passes the value on as "dataContext".
QObject* objectOf(const QVariant& value)
{
    if (value.userType() == QMetaType::QObjectStar)
        return value.value<QObject*>();
    if (value.canConvert<QObject*>())
        return value.value<QObject*>();
    return nullptr;
}

// A stored rectangle lying on no screen (a monitor that is gone) counts as absent.
bool onSomeScreen(const QRect& rect)
{
    // Any overlap is enough, so a window that is partly off screen keeps its stored place.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(rect))
            return true;
    return false;
}

void placeMainWindow(QQuickView* view)
{
    const QRect stored = host().normalRect();
    if (stored.isValid() && onSomeScreen(stored))
    {
        view->setGeometry(stored);
        return;
    }
    // Only the position changes, by the distance between the two centres: an 800x600 view at the
    // origin has its centre at (399, 299), a 1920x1080 screen at (959, 539), so the view moves to
    // (560, 240).
    if (QScreen* primary = QGuiApplication::primaryScreen())
        view->setPosition(primary->geometry().center() - view->geometry().center());
}

// Centred on the window it belongs to (else on the primary screen), and
// inside that screen's free area.
void centreOn(QWindow* dialog, const QWindow* parent)
{
    // A hidden or absent parent gives no useful place, so the primary screen takes over both as
    // screen and as centre.
    const bool onParent = parent && parent->isVisible();
    QScreen* screen = onParent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect placed(QPoint(0, 0), dialog->size());
    placed.moveCenter(onParent ? parent->geometry().center() : area.center());
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919 a dialog 400
    // wide may start at 1520 at most. For a dialog wider than the area that bound would fall below
    // area.left(); qMax prevents this, and the dialog then starts at the left edge.
    placed.moveLeft(qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width() + 1)));
    placed.moveTop(qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height() + 1)));
    dialog->setPosition(placed.topLeft());
}

void logLoadErrors(const QString& view, const QList<QQmlError>& errors)
{
    logger().write(QStringLiteral("Cannot load ") + view, Base::Log::ErrorLevel);
    for (const QQmlError& error : errors)
        logger().write(error.toString(), Base::Log::ErrorLevel);
}

// Runs a file dialog between remembering and reactivating the focus window.
template <class Run> auto withFocusWindow(Run run) -> decltype(run())
{
    // A QPointer, because the window may be destroyed while the dialog runs its own event loop; it
    // is then null and nothing is activated.
    const QPointer<QWindow> focus = QGuiApplication::focusWindow();
    auto result = run();
    if (focus)
        focus->requestActivate();
    return result;
}

QString captionOr(const QString& caption)
{
    return caption.isEmpty() ? QCoreApplication::applicationName() : caption;
}

QString folderOf(const QString& file)
{
    // canonicalPath() resolves symbolic links and is empty for a folder that does not exist, which
    // startFolder treats as nothing remembered.
    return QFileInfo(file).absoluteDir().canonicalPath();
}

// Where a file dialog opens: the folder used last while it still exists,
// else the user's pictures folder (XDG), else home.
QString startFolder(const QString& remembered)
{
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString pictures = Base::FileSystem::location(QStandardPaths::PicturesLocation, false, false);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

} // namespace

Dialog::Dialog(const QString& defaultDirectory, const QString& settingsSuffix, QObject* parent)
    : QObject(parent), m_settingsSuffix(settingsSuffix)
{
    QSettings settings;
    // Without a default nothing is remembered yet: the dialogs choose their
    // start folder when they open (startFolder).
    m_openDialogDirectory = settings.value(kOpenDirectoryKey + settingsSuffix, defaultDirectory).toString();
    m_saveDialogDirectory = settings.value(kSaveDirectoryKey + settingsSuffix, defaultDirectory).toString();
    m_dirDialogDirectory = settings.value(kDirDirectoryKey + settingsSuffix, defaultDirectory).toString();
    // The values already in memory serve as defaults, so an instance created with nothing stored
    // does not reset them.
    host().mainWindowRect = settings.value(kMainWindowRectKey, host().mainWindowRect).toRect();
    host().mainWindowMaximized = settings.value(kMainWindowMaximizedKey, host().mainWindowMaximized).toBool();
}

Dialog::~Dialog()
{
    QSettings settings;
    const std::pair<const char*, const QString*> directories[] = {{kOpenDirectoryKey, &m_openDialogDirectory},
                                                                  {kSaveDirectoryKey, &m_saveDialogDirectory},
                                                                  {kDirDirectoryKey, &m_dirDialogDirectory}};
    // An empty folder is not written: once stored, it would take precedence over the
    // defaultDirectory of the next instance.
    for (const auto& directory : directories)
        if (!directory.second->isEmpty())
            settings.setValue(directory.first + m_settingsSuffix, *directory.second);
    // An invalid rectangle means that no main window geometry is known, and both stored values
    // stay as they are. normalRect() is saved rather than mainWindowRect because the fields it
    // chooses by are not stored, so the next run could not repeat the choice.
    if (host().mainWindowRect.isValid())
    {
        settings.setValue(kMainWindowRectKey, host().normalRect());
        settings.setValue(kMainWindowMaximizedKey, host().mainWindowMaximized);
    }
}

int Dialog::showDialog(const QString& view, int type)
{
    // The invalid variant keeps "dataContext" undefined in the view.
    return showDialog(view, QVariant(), type, nullptr, false);
}

int Dialog::showDialog(const QString& view, QObject* viewModel, int type, QObject* parent, bool hideView)
{
    // A null viewModel still makes a valid variant, so the view finds "dataContext" defined and
    // null.
    return showDialog(view, QVariant::fromValue(viewModel), type, parent, hideView);
}

int Dialog::showDialog(const QString& view, const QVariant& viewModel, int type, QObject* parent,
                       bool hideView)
{
    // A QPointer, because the view can be deleted while the nested event loop below runs.
    QPointer<QQuickView> window = new QQuickView;
    // A parent that is given but is no window leaves this null; the focus window stands in only
    // when no parent is given at all.
    QWindow* parentWindow = qobject_cast<QWindow*>(parent);
    if (!parent)
        parentWindow =
            QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : QGuiApplication::modalWindow();

    QQmlContext* context = window->rootContext();
    for (const auto& property : host().contextProperties)
        context->setContextProperty(property.first, property.second);
    // Set after the shared properties, so a shared one of the same name cannot hide it; the same
    // holds for "dataContext" below.
    context->setContextProperty(QStringLiteral("windowContext"), window.data());

    // showMainWindow later finds main windows by the "dialogType" property. A floating window
    // takes the default branch and gets neither this property, a transient parent nor a modality.
    switch (type)
    {
    case WindowModalDialog:
        window->setProperty("dialogType", int(WindowModalDialog));
        window->setTransientParent(parentWindow);
        window->setModality(Qt::WindowModal);
        break;
    case MainWindow:
        window->setProperty("dialogType", int(MainWindow));
        break;
    case ApplicationModalDialog:
        window->setProperty("dialogType", int(ApplicationModalDialog));
        window->setTransientParent(parentWindow);
        window->setModality(Qt::ApplicationModal);
        break;
    default:
        break;
    }

    // Photos on disk reach every view through it, never as file URLs.
    window->engine()->addImageProvider(QString::fromLatin1(Base::Qml::PhotoFileProvider::kName),
                                       new Base::Qml::PhotoFileProvider);
    if (viewModel.isValid())
    {
        if (QObject* object = objectOf(viewModel))
            addImageProviders(window->engine(), object);
        context->setContextProperty(QStringLiteral("dataContext"), viewModel);
    }
    for (const QString& path : host().importPaths)
        window->engine()->addImportPath(path);
    for (const QString& path : host().pluginPaths)
        window->engine()->addPluginPath(path);

    // Bindings, imports and image addresses are resolved while the file loads, so the context
    // properties, paths and image providers have to be in place by now.
    window->setSource(QUrl(view, QUrl::TolerantMode));
    // Loading ran under the view's default mode, which sizes the window to the root object; from
    // here on the root follows the window.
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    QQuickItem* root = window->rootObject();
    if (window->status() == QQuickView::Error || !root)
    {
        // Nothing to show: an empty window would only confuse.
        logLoadErrors(view, window->errors());
        delete window;
        return 0;
    }

    // property() gives an invalid variant for a name the root does not have, so isValid() tells a
    // missing member from one that is 0 or empty.
    const auto member = [root](const char* name) { return root->property(name); };
    if (member("dialogTitle").isValid())
        window->setTitle(member("dialogTitle").toString());
    if (member("dialogIcon").isValid())
        window->setIcon(QIcon(iconPath(member("dialogIcon").toString())));
    if (member("dialogFilePath").isValid())
        window->setFilePath(member("dialogFilePath").toString());
    if (member("dialogMinWidth").isValid())
        window->setMinimumWidth(member("dialogMinWidth").toInt());
    if (member("dialogMinHeight").isValid())
        window->setMinimumHeight(member("dialogMinHeight").toInt());
    if (member("dialogMaxWidth").isValid())
        window->setMaximumWidth(member("dialogMaxWidth").toInt());
    if (member("dialogMaxHeight").isValid())
        window->setMaximumHeight(member("dialogMaxHeight").toInt());

    // A modal view is a dialog of the window it belongs to: transient for it
    // (WM_TRANSIENT_FOR), typed so for the window manager, with a close
    // button alone unless the view asks for more.
    const bool modal = type == ApplicationModalDialog || type == WindowModalDialog;
    // The window type is a value within a group of bits, not a flag of its own, so the old type is
    // masked out before the new one goes in. CustomizeWindowHint makes the title bar follow the
    // hints listed here instead of the platform's defaults.
    Qt::WindowFlags flags = (window->flags() & ~Qt::WindowType_Mask) | (modal ? Qt::Dialog : Qt::Window) |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                            Qt::WindowCloseButtonHint;
    if (!modal)
        flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint;
    // Qt::Tool contains the bits of both Qt::Window and Qt::Dialog, so adding it makes a tool
    // window of either without masking again.
    if (member("dialogWindowFlags").toString().contains(QLatin1String("Qt::Tool")))
        flags |= Qt::Tool;

    // Only an explicit false fixes the size; a view without the member stays resizable.
    const QVariant resizable = member("dialogResizable");
    const bool fixedSize = resizable.isValid() && !resizable.toBool();
    if (fixedSize)
    {
        // A fixed size is min = max on every platform (the Windows hint alone
        // is ignored elsewhere).
        flags &= ~Qt::WindowFullscreenButtonHint;
        flags |= Qt::MSWindowsFixedSizeDialogHint;
        // This overrides limits set from the members above: for a 400x300 window both minimum and
        // maximum end up as 400x300, whatever "dialogMinWidth" or "dialogMaxWidth" said.
        window->setMinimumSize(QSize(-1, -1));
        window->setMaximumSize(QSize(kMaxSize, kMaxSize));
        window->setMinimumSize(window->size());
        window->setMaximumSize(window->size());
    }

    // Applied after the defaults and the fixed-size step, so a member the view does have wins over
    // both: "dialogMaximizeButton" set to true gives even a modal dialog that button, while a
    // missing member leaves the flag alone.
    const std::pair<const char*, Qt::WindowType> buttons[] = {
        {"dialogMinimizeButton", Qt::WindowMinimizeButtonHint},
        {"dialogMaximizeButton", Qt::WindowMaximizeButtonHint},
        {"dialogCloseButton", Qt::WindowCloseButtonHint},
        {"dialogFullScreenButton", Qt::WindowFullscreenButtonHint}};
    for (const auto& button : buttons)
    {
        const QVariant value = member(button.first);
        if (value.isValid())
            flags.setFlag(button.second, value.toBool());
    }

    // Full screen requested by the view goes before the remembered maximised state, which counts
    // only for a main window that can be resized.
    Qt::WindowState state = window->windowState();
    const QVariant fullScreen = member("dialogFullScreen");
    if (fullScreen.isValid() && fullScreen.toBool())
        state = Qt::WindowFullScreen;
    else if (type == MainWindow && host().mainWindowMaximized && !fixedSize)
        state = Qt::WindowMaximized;
    window->setFlags(flags & ~Qt::WindowContextHelpButtonHint);
    window->setWindowState(state);

    new DialogCallbacks(window);
    // Once its size is final; a window manager keeps a place the window asks for.
    if (modal)
        centreOn(window, parentWindow);

    // The result as the window left it: a hidden window is deleted at the
    // next return to the event loop.
    const auto result = [&window]
    {
        // Either may be gone when a modal dialog has closed.
        if (!window || !window->rootObject())
            return 0;
        return window->rootObject()->property("dialogResult").toInt();
    };

    // Showing keeps a full-screen or maximised state only where the platform
    // says so (show() makes the window normal elsewhere); asking for it again
    // is safe everywhere.
    const auto show = [&window, state]
    {
        if (state == Qt::WindowFullScreen)
            window->showFullScreen();
        else if (state == Qt::WindowMaximized)
            window->showMaximized();
        else
            window->show();
    };
    if (type == ApplicationModalDialog || type == WindowModalDialog)
    {
        int closingResult = 0;
        // Passing the loop as the connection's context ends the connection with it, so a later
        // visibility change cannot reach the lambda's references to these locals.
        QEventLoop loop;
        // Only hiding ends the dialog; going full-screen or minimised does not.
        QObject::connect(window.data(), &QWindow::visibilityChanged, &loop,
                         [&loop, &closingResult, &result](QWindow::Visibility visibility)
                         {
                             if (visibility != QWindow::Hidden)
                                 return;
                             // Read while the root object still exists. By the time exec() returns
                             // the view may have been deleted, and this copy is then what
                             // showDialog returns.
                             closingResult = result();
                             loop.quit();
                         });
        show();
        loop.exec(QEventLoop::DialogExec);
        return window ? result() : closingResult;
    }
    // Done before showing, so the window appears in its place at once, and a maximised one already
    // has a normal geometry to go back to.
    if (type == MainWindow)
        placeMainWindow(window);
    // hideView matters only for the non-modal types; the modal ones have returned above.
    if (hideView)
        window->hide();
    else
        show();
    return result();
}

void Dialog::showMainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
    {
        // Windows not created by showDialog lack the property and are passed over.
        const QVariant type = window->property("dialogType");
        if (!type.isValid() || type.toInt() != MainWindow)
            continue;
        // In the state it had, back from minimised: show() would also take
        // a maximised window back to its normal size.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->setVisible(true);
        window->raise();
    }
}

void Dialog::addContextProperty(const QString& name, const QVariant& value)
{
    host().contextProperties[name] = value;
}

void Dialog::addImportPath(const QString& path)
{
    host().importPaths.append(path);
}

void Dialog::addPluginPath(const QString& path)
{
    host().pluginPaths.append(path);
}

void Dialog::setHideDockIcon(bool) {}

void Dialog::setDebugMainPrefix(const QString&) {}

void Dialog::setDebugImportPrefix(const QString&) {}

QRect Dialog::mainWindowRect()
{
    return host().normalRect();
}

void Dialog::setMainWindowRect(const QRect& rect)
{
    host().mainWindowRect = rect;
    // With both fields reset, normalRect() returns exactly the given rectangle, even while the
    // window is maximised.
    host().earlierMainWindowRect = QRect();
    host().maximizedAtLastRect = false;
}

bool Dialog::mainWindowMaximized()
{
    return host().mainWindowMaximized;
}

void Dialog::setMainWindowMaximized(bool maximized)
{
    host().mainWindowMaximized = maximized;
}

void Dialog::rememberMainWindow(const QWindow* window)
{
    // A window at A is maximised, but the resize to B arrives while Qt still calls it normal:
    // mainWindowRect becomes B and earlierMainWindowRect A. The next call sees the maximised state
    // with geometry B, sets maximizedAtLastRect, and normalRect() gives A. When the state change
    // comes first, mainWindowRect still holds A and the flag stays false. A window that is only
    // minimised or full-screen leaves the rectangles and the flag as they were.
    HostState& state = host();
    const Qt::WindowStates states = window->windowStates();
    const QRect geometry = window->geometry();
    state.mainWindowMaximized = states.testFlag(Qt::WindowMaximized);
    if (!(states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    {
        // Repeated calls with the same geometry must not shift the values, or both fields would
        // hold the same rectangle and the earlier one would be lost.
        if (geometry != state.mainWindowRect)
            state.earlierMainWindowRect = std::exchange(state.mainWindowRect, geometry);
        state.maximizedAtLastRect = false;
    }
    else if (state.mainWindowMaximized)
    {
        state.maximizedAtLastRect = geometry == state.mainWindowRect;
    }
}

void Dialog::reloadDialog(QObject*) {}

int Dialog::showMessageDialog(const QString& text, int icon, const QString& caption,
                              const QVariantList& buttons, int defaultIndex, int escapeIndex,
                              const QString& informativeText, const QString& detailedText,
                              QObject* extra) const
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), captionOr(caption), text, QMessageBox::NoButton,
                    nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setInformativeText(informativeText);
    box.setDetailedText(detailedText);
    // A picture from extra replaces the numbered icon, and "iconPixmap" goes before "iconSource".
    // The latter is read as a file or ":/" path, without the conversion iconPath does.
    if (extra)
    {
        const QVariant pixmap = extra->property("iconPixmap");
        const QVariant source = extra->property("iconSource");
        if (pixmap.isValid())
            box.setIconPixmap(pixmap.value<QPixmap>());
        else if (source.isValid())
            box.setIconPixmap(QPixmap(source.toString()));
    }
    // Keeps the buttons in the caller's order, because QMessageBox arranges them by role and
    // platform while the returned index has to refer to the list passed in.
    QList<QAbstractButton*> added;
    for (const QVariant& entry : buttons)
    {
        const QVariantMap button = entry.toMap();
        // An entry without a "role" gets 0, the accept role.
        added.append(box.addButton(
            button.value(QStringLiteral("text")).toString(),
            static_cast<QMessageBox::ButtonRole>(button.value(QStringLiteral("role"), 0).toInt())));
    }
    // An index outside the list, such as the default -1, leaves the choice to QMessageBox; the
    // same goes for the escape button.
    if (defaultIndex >= 0 && defaultIndex < added.size())
        box.setDefaultButton(static_cast<QPushButton*>(added[defaultIndex]));
    if (escapeIndex >= 0 && escapeIndex < added.size())
        box.setEscapeButton(added[escapeIndex]);
    Gui::Window::centerInActiveWindow(&box, true);
    withFocusWindow([&box] { return box.exec(); });
    // indexOf() gives -1 for a button that is not in the list. With no buttons passed in,
    // QMessageBox supplies an OK button of its own, so the result is -1 even after a click on it.
    return added.indexOf(box.clickedButton());
}

QStringList Dialog::showOpenDialog(bool singleSelect, const QString& filters, const QString& directory,
                                   const QString& caption) const
{
    // A directory given by the caller is passed on unchecked; only the remembered one goes through
    // startFolder.
    const QString start = directory.isEmpty() ? startFolder(m_openDialogDirectory) : directory;
    const QStringList files = withFocusWindow(
        [&]
        {
            if (!singleSelect)
                return QFileDialog::getOpenFileNames(nullptr, captionOr(caption), start, filters);
            const QString file = QFileDialog::getOpenFileName(nullptr, captionOr(caption), start, filters);
            // A list built from the empty string would hold one empty entry, so cancelling has to
            // be turned into an empty list here.
            return file.isEmpty() ? QStringList() : QStringList(file);
        });
    // Cancelling keeps the folder remembered so far. The new one stays in this instance until its
    // destructor writes it to the settings.
    if (!files.isEmpty())
        m_openDialogDirectory = folderOf(files.first());
    return files;
}

QString Dialog::showSaveDialog(const QString& filters, const QString& directory, const QString& caption,
                               const QString& fileName) const
{
    // Folder and name go in as one path, so "/data" and "a.png" open the dialog in /data with
    // a.png filled in. Without a fileName the path ends in the separator and names just the
    // folder.
    const QString start =
        (directory.isEmpty() ? startFolder(m_saveDialogDirectory) : directory) + QDir::separator() + fileName;
    const QString file = withFocusWindow(
        [&] { return QFileDialog::getSaveFileName(nullptr, captionOr(caption), start, filters); });
    if (!file.isEmpty())
        m_saveDialogDirectory = folderOf(file);
    return file;
}

QString Dialog::showDirectoryDialog(const QString& directory, const QString& caption) const
{
    const QString start = directory.isEmpty() ? startFolder(m_dirDialogDirectory) : directory;
    const QString chosen = withFocusWindow(
        [&] {
            return QFileDialog::getExistingDirectory(nullptr, captionOr(caption), start,
                                                     QFileDialog::ShowDirsOnly);
        });
    // The chosen folder itself is remembered; folderOf would give the one above it.
    if (!chosen.isEmpty())
        m_dirDialogDirectory = QDir(chosen).canonicalPath();
    return chosen;
}

} // namespace Qml
} // namespace Mvvm
