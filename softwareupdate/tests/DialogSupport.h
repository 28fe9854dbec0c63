#pragma once

// What the updater's tests share: answering the modal message box the code
// under test opens, and catching the links it hands to the browser.

#include <functional>

#include <QObject>
#include <QStringList>
#include <QUrl>

class QMessageBox;

namespace SoftwareUpdate
{
namespace test
{

// What a message box showed.
struct SeenBox
{
    bool shown = false;
    QString windowTitle;
    QString text;
    QString informativeText;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    int width = 0;
};

// The next modal box gets answered by act (click a button, press Escape)
// once its event loop runs; what it showed lands in seen.
void answerNextBox(SeenBox& seen, std::function<void(QMessageBox*)> act);

// Links opened through QDesktopServices with the schemes below, for the
// object's life.
class CapturedLinks : public QObject
{
    Q_OBJECT
public:
    CapturedLinks();
    ~CapturedLinks() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

} // namespace test
} // namespace SoftwareUpdate
