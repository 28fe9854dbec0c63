#pragma once

// Keeps a dialog host's window and its root object in step while the window
// lives: title, full-screen state, size, close requests and the root's
// dialogShowed/dialogClosed/dialogCanClose/... functions. Its parent is the
// view, so it goes with it.

#include <QObject>
#include <QPointer>

class QQuickView;

namespace Mvvm
{
namespace Qml
{

// The largest window size Qt accepts: no upper bound.
inline constexpr int kMaxSize = 2147483647;

class DialogCallbacks : public QObject
{
    Q_OBJECT

public:
    explicit DialogCallbacks(QQuickView* view);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Declared for views; the host never emits it.
    void reloadDialogRequested(QObject* dialog);

protected slots:
    void onTitleChanged();
    void onViewFullScreenChanged();
    void onWidthChanged();
    void onHeightChanged();
    void onDockIconClicked();

private:
    // Null once the view is gone or is being destroyed.
    QQuickView* view() const;
    QObject* root() const;
    // Applies a new width or height, keeping a fixed-size window fixed and
    // the window wide enough for its title.
    void resize(bool width);
    // Widens the window to its title's room when it is narrower.
    void fitTitle();

    QPointer<QObject> m_view;
};

// Calls the root's function when it declares it; false when it does not.
bool callRoot(QObject* root, const char* signature, QVariant* result = nullptr);

} // namespace Qml
} // namespace Mvvm
