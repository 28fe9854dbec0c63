#include "Scheduler/ViewModel/MainViewModel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include <Base/Qml/ImageProvider.h>
#include <TandrelBase/ViewModel/ShortcutListViewModel.h>

#include "Scheduler/ViewModel/SettingsViewModel.h"

namespace ViewModel
{

MainViewModel::MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                             const QSharedPointer<SettingsViewModel>& settingsViewModel,
                             const QList<TandrelBase::Model::ShortcutEntry>& shortcuts, QObject* parent)
    : TandrelBase::ViewModel::MainViewModel(updateManager, settingsViewModel, QString(), shortcuts, parent),
      photoDraftProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatioByExpanding))
{
    accountsViewModel_ =
        std::make_unique<AccountsViewModel>(settingsViewModel, sharedMapViewModel(), photoDraftProvider_);
    // The application's filter sees each key before the control with the
    // focus takes it: a letter typed into a field between the Alts counts.
    QCoreApplication::instance()->installEventFilter(this);
}

MainViewModel::~MainViewModel()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    accountsViewModel_.reset();
}

bool MainViewModel::canClose() const
{
    return !accountsViewModel_ || accountsViewModel_->unfinishedTasksCount() == 0;
}

bool MainViewModel::eventFilter(QObject* watched, QEvent* event)
{
    // Keys come to windows and to the items in them. Other receivers' events
    // are not read: among them the calls other threads post, handed over
    // under Qt's own lock, which the thread checker cannot see.
    if (developerMode_ || (!watched->isWindowType() && !qobject_cast<QQuickItem*>(watched)))
        return false;
    const QEvent::Type type = event->type();
    // Each key is offered to the focus first (a shortcut override) and,
    // unless a shortcut takes it, then reaches its window as a key press.
    // Any other key breaks the count, even one a shortcut took; an Alt
    // counts once, at its window.
    const bool pressed = type == QEvent::KeyPress && watched->isWindowType();
    if (!pressed && type != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Alt)
        altPresses_ = 0;
    else if (pressed && !key->isAutoRepeat() && ++altPresses_ >= 3)
    {
        developerMode_ = true;
        emit developerModeChanged();
    }
    return false;
}

QQuickImageProvider* MainViewModel::photoDraftProvider() const
{
    return photoDraftProvider_.data();
}

} // namespace ViewModel
