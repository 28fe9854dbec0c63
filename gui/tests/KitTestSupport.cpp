#include "KitTestSupport.h"

#include <mutex>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace Gui
{
namespace test
{

struct ModalAnswer::Impl
{
    QTimer timer;
    bool answered = false;
};

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> answer) : d(new Impl)
{
    // Looks for the dialog from the nested loop that the code under test runs.
    d->timer.setInterval(5);
    Impl* impl = d.get();
    QObject::connect(&d->timer, &QTimer::timeout,
                     [impl, answer]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal || !modal->isVisible())
                             return;
                         impl->timer.stop();
                         impl->answered = true;
                         answer(modal);
                     });
    d->timer.start();
}

ModalAnswer::~ModalAnswer() = default;

bool ModalAnswer::answered() const
{
    return d->answered;
}

QString qmlFile(const QString& name, const QByteArray& text)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace test
} // namespace Gui
