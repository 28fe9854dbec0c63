#include "WindowDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSizeF>
#include <QTest>
#include <QVector>

namespace velquor
{
namespace test
{

QQuickItem* visibleItem(QQuickItem* parent, const char* name)
{
    return visibleItemWithText(parent, name, QString());
}

QQuickItem* visibleItemWithText(QQuickItem* parent, const char* name, const QString& text)
{
    if (!parent || !parent->isVisible())
        return nullptr;
    for (QQuickItem* child : parent->childItems())
    {
        if (!child->isVisible())
            continue;
        if (child->objectName() == QLatin1String(name) &&
            (text.isNull() || child->property("text").toString() == text))
            return child;
        if (QQuickItem* found = visibleItemWithText(child, name, text))
            return found;
    }
    return nullptr;
}

QString describe(const QQuickItem* item)
{
    if (!item)
        return QStringLiteral("nothing");
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        return '"' + item->objectName() + "\" (" + type + ')';
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (!up->objectName().isEmpty())
            return type + " in \"" + up->objectName() + '"';
    return type;
}

namespace
{

// Three steps of Qt Quick's animations.
constexpr qint64 kStillSpan = 50;

// Where an item stands in the scene, how large and how opaque it shows: a
// spinner turning in place stands still.
struct Pose
{
    const QQuickItem* item = nullptr;
    QPointF centre;
    QSizeF size;
    qreal opacity = 1;

    bool operator==(const Pose& other) const
    {
        return item == other.item && centre == other.centre && size == other.size && opacity == other.opacity;
    }
};

Pose poseOf(const QQuickItem* item)
{
    Pose pose{item, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)),
              QSizeF(item->width(), item->height())};
    for (const QQuickItem* up = item; up; up = up->parentItem())
    {
        pose.opacity *= up->opacity();
        pose.size *= up->scale();
    }
    return pose;
}

// A stack view between pages or a flickable on the move anywhere shown.
bool moving(const QQuickItem* item)
{
    if ((item->inherits("QQuickStackView") && item->property("busy").toBool()) ||
        (item->inherits("QQuickFlickable") && item->property("moving").toBool()))
        return true;
    for (const QQuickItem* child : item->childItems())
        if (child->isVisible() && moving(child))
            return true;
    return false;
}

// Every shown item, or those drawn at the point (a veil fading out over a
// field among them), wherever they belong.
void collect(const QQuickItem* parent, const QPointF* point, QVector<Pose>& poses)
{
    for (const QQuickItem* child : parent->childItems())
    {
        if (!child->isVisible())
            continue;
        if (!point || child->mapRectToScene(QRectF(0, 0, child->width(), child->height())).contains(*point))
            poses << poseOf(child);
        collect(child, point, poses);
    }
}

QVector<Pose> scene(QQuickWindow* window, const QQuickItem* item)
{
    QVector<Pose> poses;
    if (!item)
    {
        collect(window->contentItem(), nullptr, poses);
        return poses;
    }
    poses << poseOf(item);
    const QPointF centre = poses.front().centre;
    collect(window->contentItem(), &centre, poses);
    return poses;
}

// The item a press was offered to last: the one that took it, as the window
// offers it from the top down until one does.
class PressWatch : public QObject
{
public:
    explicit PressWatch(QQuickWindow* window) : window_(window) { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    QQuickItem* taker() const { return taker_; }

    // Sees every event of the GUI thread, also those an engine thread made
    // and Qt's queue handed over unseen by ThreadSanitizer (Base::Dispatch's,
    // posted to a plain QObject): an event is read only when it is for an
    // item of this window.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == window_ && event->type() == QEvent::MouseButtonPress)
            reached_ = true;
        auto* item = qobject_cast<QQuickItem*>(target);
        if (item && item->window() == window_ && event->type() == QEvent::MouseButtonPress)
            taker_ = item;
        return false;
    }

    // Why nothing holds the press: the window never had it (a modal window
    // shut it off), or no item there wanted it.
    QString whyNotTaken() const
    {
        if (!reached_)
        {
            QWindow* modal = QGuiApplication::modalWindow();
            return QStringLiteral("the window never had the press") +
                   (modal ? " (a modal window: " + QString::fromLatin1(modal->metaObject()->className()) +
                                " \"" + modal->title() + "\")"
                          : QString());
        }
        return taker_ ? "it was offered last to " + describe(taker_)
                      : QStringLiteral("no item there was offered it");
    }

private:
    QQuickWindow* window_;
    QPointer<QQuickItem> taker_;
    bool reached_ = false;
};

bool within(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

bool WindowDriver::settle(QQuickItem* item)
{
    QQuickWindow* window = item ? item->window() : window_;
    if (!window)
        return fail(item ? describe(item) + " is in no window" : QStringLiteral("no window to settle"));
    // Frames are compared on this thread whatever thread draws them. Frames
    // asked for here can come faster than an animation steps (every 16 ms):
    // still means alike over frames that span a few of its steps.
    QObject context;
    const QPointer<QQuickItem> target(item);
    QVector<Pose> last;
    QElapsedTimer alike;
    bool still = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &context,
        [&]
        {
            if (item && (!target || !target->window()))
                return;
            const QVector<Pose> now = scene(window, item);
            if (now != last || moving(window->contentItem()))
                alike.start();
            else
                still = alike.elapsed() >= kStillSpan;
            last = now;
        },
        Qt::QueuedConnection);
    alike.start();
    const bool settled = QTest::qWaitFor(
        [&]
        {
            window->update();
            return still || (item && !target);
        },
        kTimeout);
    if (item && !target)
        return fail(QStringLiteral("the control went away while it settled"));
    if (!settled)
        return fail((item ? describe(item) : QStringLiteral("the window")) + " did not come to rest");
    return true;
}

void WindowDriver::reveal(QQuickItem* item)
{
    for (QQuickItem* parent = item ? item->parentItem() : nullptr; parent; parent = parent->parentItem())
    {
        auto* content = parent->property("contentItem").value<QQuickItem*>();
        if (!parent->property("contentY").isValid() || !content)
            continue;
        // Where it shows already, a person clicks it where it is; a field in
        // a scrolled box of a scrolled form may need both scrolled.
        const QPointF centre = item->mapToItem(parent, QPointF(item->width() / 2, item->height() / 2));
        const QRectF window(QPointF(0, 0), item->window()->size());
        if (QRectF(0, 0, parent->width(), parent->height()).contains(centre) &&
            window.contains(parent->mapToScene(centre)))
            continue;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal most = qMax<qreal>(0, parent->property("contentHeight").toReal() - parent->height());
        parent->setProperty("contentY",
                            qBound<qreal>(0, top + item->height() / 2 - parent->height() / 2, most));
    }
}

bool WindowDriver::click(QQuickItem* item, Qt::MouseButton button)
{
    if (!clickOver(item, button))
        return false;
    // Judged at the press: what the click closes (a pop-up's row) may be
    // gone after the release.
    if (!press_.enabled)
        return fail("the click on " + press_.clicked + " found it disabled");
    if (!press_.onItem)
        return fail("the click on " + press_.clicked + " landed on " + press_.landedOn);
    return true;
}

bool WindowDriver::clickOver(QQuickItem* item, Qt::MouseButton button)
{
    failure_.clear();
    pressed_.clear();
    press_ = Press();
    if (!item)
        return fail(QStringLiteral("no such control to click"));
    if (!window_ || item->window() != window_)
        return fail(describe(item) + " is not in the driven window");
    if (!settle(item))
        return false;
    const QPointF before = item->mapToScene(QPointF(0, 0));
    reveal(item);
    if (item->mapToScene(QPointF(0, 0)) != before && !settle(item))
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window_->size()).contains(centre))
        return fail(describe(item) + " lies outside the window");
    PressWatch watch(window_);
    // As it was when pressed: a control may disable itself for what it starts.
    press_.enabled = item->isEnabled();
    QTest::mousePress(window_, button, Qt::NoModifier, centre.toPoint());
    // The item that took the press holds the mouse until the release; none
    // holds it when the press met nothing enabled that takes one.
    QQuickItem* grabber = window_->mouseGrabberItem();
    // A modal pop-up's overlay takes a press outside it without an event
    // of its own: the grabber names it then.
    pressed_ = watch.taker() ? watch.taker() : grabber;
    // The control or what it lies in took the press (a card's area under
    // its text), not a veil or a pop-up over it.
    press_.onItem = pressed_ && (within(pressed_, item) || within(item, pressed_));
    press_.clicked = describe(item);
    press_.landedOn = describe(pressed_);
    QTest::mouseRelease(window_, button, Qt::NoModifier, centre.toPoint());
    if (!grabber)
        return fail("nothing took the click on " + press_.clicked +
                    (press_.enabled ? ": " : " (disabled): ") + watch.whyNotTaken());
    return true;
}

// The field took the click itself (a field that had the keyboard before
// keeps it under a veil) and has the keyboard after it.
bool WindowDriver::focusedBy(QQuickItem* field)
{
    if (!within(pressed_, field))
        return fail("the click on " + describe(field) + " landed on " + describe(pressed_));
    // A field may take the keyboard from a handler the click queued.
    QCoreApplication::processEvents();
    QQuickItem* focused = window_->activeFocusItem();
    if (!within(focused, field))
        return fail("the click on " + describe(field) + " gave the keyboard to " + describe(focused));
    return true;
}

bool WindowDriver::type(QQuickItem* field, const QString& text)
{
    if (!click(field) || !focusedBy(field))
        return false;
    keys(text);
    return true;
}

bool WindowDriver::retype(QQuickItem* field, const QString& text)
{
    if (!click(field) || !focusedBy(field))
        return false;
    QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window_, Qt::Key_Delete);
    keys(text);
    return true;
}

void keyClickThatMayClose(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    const QPointer<QWindow> alive(window);
    QTest::keyPress(window, key, modifiers);
    if (alive)
        QTest::keyRelease(alive.data(), key, modifiers);
}

void WindowDriver::keys(const QString& text)
{
    for (const QChar c : text)
    {
        if (c == QLatin1Char('\t'))
            QTest::keyClick(window_, Qt::Key_Tab);
        else
            QTest::keyClick(window_, c.toLatin1());
    }
}

bool WindowDriver::fail(const QString& why)
{
    failure_ = why;
    qWarning("%s", qPrintable(why));
    return false;
}

} // namespace test
} // namespace velquor
