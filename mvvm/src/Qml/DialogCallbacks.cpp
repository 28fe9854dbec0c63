/*
 * Keeps a QQuickView and the QML item it shows in step, in both directions. Change signals of the
 * root lead to slots that set the window's title, state and size; the window's events arrive
 * through an event filter and become calls of optional functions on the root. The two directions
 * meet in the size, where the view resizes its root and the root resizes the view, so a resize
 * stops once both agree. Slots and the filter look the view up afresh when they run, because an
 * event can arrive while the window is being destroyed.
 */
#include "Qml/DialogCallbacks.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickView>
#include <QWindowStateChangeEvent>

#include "Mvvm/Qml/Dialog.h"

namespace Mvvm
{
namespace Qml
{

namespace
{

bool isMainWindow(const QWindow* window)
{
    // A missing property gives an invalid variant, whose toInt() is 0, so validity is tested
    // before the number.
    const QVariant type = window->property("dialogType");
    return type.isValid() && type.toInt() == Dialog::MainWindow;
}

// A fixed-size window keeps min = max = its size; the bounds open for the change.
void applyFixed(QQuickView* view, const std::function<void()>& change)
{
    view->setMinimumSize(QSize(-1, -1));
    view->setMaximumSize(QSize(kMaxSize, kMaxSize));
    change();
    // size() is already the new size here: a fixed 320 x 240 window widened to 400 ends with both
    // bounds at 400 x 240.
    view->setMinimumSize(view->size());
    view->setMaximumSize(view->size());
}

bool isFixedSize(const QObject* root)
{
    // A root that does not declare the property counts as resizable; only a declared false value
    // fixes the size.
    const QVariant resizable = root->property("dialogResizable");
    return resizable.isValid() && !resizable.toBool();
}

// The normal geometry is known only while the window has it: a maximised
// main window goes back to the one it had before.
void followMainWindow(const QQuickView* view, const QObject* item)
{
    if (isMainWindow(view) && view->isVisible() && !(item && isFixedSize(item)))
        Dialog::rememberMainWindow(view);
}

// The width a window manager's title bar needs for the window's title: the
// title in the bold application font, centred between the bar's icon at one
// end and its buttons at the other. None without a title bar.
int titleRoom(const QWindow* window)
{
    if (window->title().isEmpty() || window->flags().testFlag(Qt::FramelessWindowHint))
        return 0;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The larger end is reserved on both sides, which keeps the centred title clear of it. A font
    // height of 16 gives 48 a side, 96 in all; a height of 20 gives 60 a side, 120 in all.
    return metrics.horizontalAdvance(window->title()) + 2 * qMax(48, 3 * metrics.height());
}

} // namespace

bool callRoot(QObject* root, const char* signature, QVariant* result)
{
    if (!root)
        return false;
    // The signature must be in Qt's normalised form, with parentheses and no spaces, or the lookup
    // misses the function.
    const int index = root->metaObject()->indexOfMethod(signature);
    if (index < 0)
        return false;
    const QMetaMethod method = root->metaObject()->method(index);
    // The direct call finishes before invoke returns, so *result can be read straight away.
    if (result)
        return method.invoke(root, Qt::DirectConnection, Q_RETURN_ARG(QVariant, *result));
    return method.invoke(root, Qt::DirectConnection);
}

DialogCallbacks::DialogCallbacks(QQuickView* view) : QObject(view), m_view(view)
{
    if (QQuickItem* item = view->rootObject())
    {
        const QMetaObject* meta = item->metaObject();
        const struct
        {
            const char* property;
            const char* slot;
        } followed[] = {{"dialogTitle", SLOT(onTitleChanged())},
                        {"dialogFullScreen", SLOT(onViewFullScreenChanged())}};
        for (const auto& follow : followed)
        {
            // Both properties are optional, and their notify signals are known only at run time,
            // so they are connected through meta methods.
            const int index = meta->indexOfProperty(follow.property);
            if (index >= 0 && meta->property(index).hasNotifySignal())
            {
                const QMetaMethod signal = meta->property(index).notifySignal();
                // SLOT() puts a code digit before the signature, which indexOfSlot does not
                // expect; the + 1 skips it.
                connect(item, signal, this, metaObject()->method(metaObject()->indexOfSlot(follow.slot + 1)));
            }
        }
        if (meta->indexOfSignal("dialogCloseRequested()") >= 0)
            connect(item, SIGNAL(dialogCloseRequested()), view, SLOT(close()));
        connect(item, &QQuickItem::widthChanged, this, &DialogCallbacks::onWidthChanged);
        connect(item, &QQuickItem::heightChanged, this, &DialogCallbacks::onHeightChanged);
    }
    view->installEventFilter(this);
    fitTitle();
}

QQuickView* DialogCallbacks::view() const
{
    // qobject_cast, not a static cast: the window's destructor still sends
    // events through this filter.
    return qobject_cast<QQuickView*>(m_view.data());
}

QObject* DialogCallbacks::root() const
{
    QQuickView* current = view();
    return current ? current->rootObject() : nullptr;
}

void DialogCallbacks::onTitleChanged()
{
    if (QObject* item = root())
    {
        const QVariant title = item->property("dialogTitle");
        if (title.isValid())
            view()->setTitle(title.toString());
        // A longer title may widen the window; a shorter one leaves the width as it is.
        fitTitle();
    }
}

void DialogCallbacks::fitTitle()
{
    QQuickView* view = this->view();
    QObject* item = root();
    if (!view || !item)
        return;
    const int room = titleRoom(view);
    if (view->width() >= room)
        return;
    const auto change = [view, room] { view->setWidth(room); };
    if (isFixedSize(item))
        applyFixed(view, change);
    else
        change();
    // The view sizes its root on a resize event, which a window not yet
    // shown does not get.
    item->setProperty("width", room);
}

void DialogCallbacks::onViewFullScreenChanged()
{
    if (QObject* item = root())
    {
        if (item->property("dialogFullScreen").toBool())
            view()->showFullScreen();
        else
            view()->showNormal();
    }
}

void DialogCallbacks::resize(bool width)
{
    QObject* item = root();
    if (!item)
        return;
    QQuickView* view = this->view();
    const int asked = item->property(width ? "width" : "height").toInt();
    // With 120 asked and a title room of 300 the value is 300. Setting that on the root below
    // emits widthChanged and enters this function again, this time with 300 asked.
    const int value = width ? qMax(asked, titleRoom(view)) : asked;
    // A root narrower than the title's room spans the wider window all the same.
    if (value != asked)
        item->setProperty("width", value);
    // The root follows the view too: its echo of the view's own size changes nothing.
    if (value == (width ? view->width() : view->height()))
        return;
    const auto change = [view, width, value]
    {
        if (width)
            view->setWidth(value);
        else
            view->setHeight(value);
    };
    if (isFixedSize(item))
        applyFixed(view, change);
    else
        change();
    view->requestUpdate();
}

void DialogCallbacks::onWidthChanged()
{
    resize(true);
}

void DialogCallbacks::onHeightChanged()
{
    resize(false);
}

void DialogCallbacks::onDockIconClicked()
{
    if (QQuickView* current = view())
    {
        current->show();
        current->raise();
    }
}

bool DialogCallbacks::eventFilter(QObject* watched, QEvent* event)
{
    QQuickView* view = this->view();
    // During the window's destruction view() is null, so the event goes to the base class without
    // touching the view or its root.
    if (watched != view || !view)
        return QObject::eventFilter(watched, event);
    QObject* item = view->rootObject();
    switch (event->type())
    {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close))
        {
            view->close();
            event->accept();
            return true;
        }
        break;
    case QEvent::Show:
        callRoot(item, "dialogShowed()");
        followMainWindow(view, item);
        break;
    case QEvent::Hide:
        callRoot(item, "dialogClosed()");
        // A main window in an application that outlives its last window is kept, so it can be
        // shown again. Other windows go through deleteLater, as this runs inside the view's own
        // event handling.
        if (!isMainWindow(view) || QGuiApplication::quitOnLastWindowClosed())
            view->deleteLater();
        break;
    case QEvent::Close:
    {
        QVariant canClose(true);
        // A root without the function does not stop the close. On a veto the event is both
        // ignored, which keeps the window open, and withheld from the view.
        if (callRoot(item, "dialogCanClose()", &canClose) && !canClose.toBool())
        {
            event->ignore();
            return true;
        }
        if (isMainWindow(view))
        {
            if (item && isFixedSize(item))
                Dialog::setMainWindowRect(QRect());
            else
                Dialog::rememberMainWindow(view);
        }
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
        followMainWindow(view, item);
        break;
    case QEvent::WindowStateChange:
    {
        followMainWindow(view, item);
        // Minimised is tested first, since a window can be minimised and maximised at once. The
        // old state separates a restore from other changes: going from full screen to normal calls
        // none of the three functions.
        const Qt::WindowStates previous = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const Qt::WindowStates state = view->windowStates();
        if (state & Qt::WindowMinimized)
            callRoot(item, "dialogMinimized()");
        else if (state & Qt::WindowMaximized)
            callRoot(item, "dialogMaximized()");
        else if (previous & (Qt::WindowMinimized | Qt::WindowMaximized))
            callRoot(item, "dialogRestored()");
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Qml
} // namespace Mvvm
