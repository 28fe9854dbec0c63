#pragma once

// Driving a Qt Quick window as a person does: finding what is drawn by its
// object name, clicking its centre once the scene stands still, typing keys
// to the window where a click gave the keyboard. Shared by the window tests
// of the shared screens and of the scheduler.

#include <QPointer>
#include <QString>
#include <Qt>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace velquor
{
namespace test
{

// The first visible item of that name in the visual tree below `parent`
// (popups live in the window's overlay, below its content item).
QQuickItem* visibleItem(QQuickItem* parent, const char* name);

// The first visible item of that name whose "text" reads `text`.
QQuickItem* visibleItemWithText(QQuickItem* parent, const char* name, const QString& text);

class WindowDriver
{
public:
    // Bounds each wait; only a failure comes near it.
    static constexpr int kTimeout = 30000;

    WindowDriver() = default;
    explicit WindowDriver(QQuickWindow* window) : window_(window) {}
    void setWindow(QQuickWindow* window) { window_ = window; }
    QQuickWindow* window() const { return window_; }

    // The one rule before a click or a picture: no stack view between pages
    // and no list or form scrolling in the window, and nothing drawn at the
    // item's centre (the item, a veil or pop-up over it, what lies below)
    // moved, grew, shrank or faded since the frame before; without an item,
    // nothing shown anywhere did. Two frames drawn alike at least.
    bool settle(QQuickItem* item = nullptr);
    // Settles, scrolls the item into view and clicks its centre; answers
    // whether the item, enabled, or what it lies in took the press: fails
    // when it is disabled, when nothing took the press, or when something
    // over it (a veil, a pop-up) did.
    bool click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
    // The same click at the item's drawn place, whatever takes it there;
    // fails when nothing does.
    bool clickOver(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
    // Clicks the field, then types the text to the window key by key; fails
    // when the click did not give the field the keyboard (a veil or a pop-up
    // took it), and types nothing then.
    bool type(QQuickItem* field, const QString& text);
    // The same, the field's text selected and deleted before the keys.
    bool retype(QQuickItem* field, const QString& text);
    // Keys to the window as typed; a tab is the Tab key.
    void keys(const QString& text);

    // Why the last step failed, naming the control.
    QString failure() const { return failure_; }

    // Scrolls the nearest flickable above `item` so that the item sits in
    // its middle, as a user scrolls to a field below the window's edge.
    static void reveal(QQuickItem* item);

private:
    bool fail(const QString& why);
    bool focusedBy(QQuickItem* field);

    QQuickWindow* window_ = nullptr;
    // What took the last click's press.
    QPointer<QQuickItem> pressed_;
    // The last press as it was made: whether the clicked item was enabled
    // and took it (or what it lies in did), and the names for a failure.
    struct Press
    {
        bool enabled = false;
        bool onItem = false;
        QString clicked;
        QString landedOn;
    };
    Press press_;
    QString failure_;
};

// A key pressed and released to the window as QTest::keyClick does, the
// release only while the window still exists: a key that closes a window
// (Ctrl+W) may destroy it during its press, and a release sent to it then
// goes to freed memory.
void keyClickThatMayClose(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A control's name in a failure: its object name, or its class.
QString describe(const QQuickItem* item);

} // namespace test
} // namespace velquor
