// Draws every view of "velquor.tandrel" on a real (Xvfb) screen, filled by
// fakes and the real notification centre, emoji picker and shortcut list,
// the map on tiles from a loopback server, and writes one PNG per scene:
//   view_shots <Shots.qml> <output folder>
// Not a test: scripts/views-shots runs it; the developer looks at the PNGs.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QTemporaryDir>

#include <velquor/sqlite/Connection.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <Base/Action.h>
#include <Base/Qml/ImageProvider.h>

#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "Mvvm/Qml/MetaTypeInit.h"
#include "Notification/MetaTypeInit.h"
#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"
#include "TandrelBase/MetaTypeInit.h"
#include "TandrelBase/Model/EmojiStorage.h"
#include "TandrelBase/Model/MapEndpoints.h"
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"
#include "TandrelBase/ViewModel/ShortcutListViewModel.h"

namespace
{

// A street-map-like tile: its coordinates written on a pale ground.
QByteArray tile(const std::string& target)
{
    // RGB32 has no alpha channel, so the ground must be filled before painting: a new QImage holds
    // uninitialised pixels.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor("#eef0e6"));
    QPainter painter(&image);
    painter.setPen(QPen(QColor("#c9cdbd"), 2));
    painter.drawRect(0, 0, 255, 255);
    painter.setPen(QPen(QColor("#ffffff"), 10));
    painter.drawLine(0, 128, 256, 100);
    painter.drawLine(90, 0, 120, 256);
    painter.setPen(QColor("#8a8f7c"));
    // The request target in the middle tells tiles apart in a picture, so a wrong or misplaced one
    // can be seen.
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, QString::fromStdString(target));
    // Painting ends before the image is encoded, so that the painter no longer holds it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Polls the condition while running the event loop, in slices of at most 20 ms, so that timers,
// network replies and rendering go on meanwhile. A condition that already holds returns true
// without running any events, and one that turns true in the last slice still wins over the
// timeout.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// Sets up the surroundings, loads the scene file named by the first argument, then steps it
// through its scenes and saves each. Exit codes: 2 for missing arguments, 3 when the QML does not
// load, 4 when the window is never exposed, 5 when at least one picture could not be saved.
int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder is deleted only after the database and the
    // other locals are gone.
    QTemporaryDir home;
    // Both paths must be set before the first QSettings or data path is looked up, or the run
    // would touch the user's own files.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    // No socket exists at this path, so the run cannot reach the desktop's session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // The default QSettings constructor below derives its file from these two names.
    QGuiApplication::setOrganizationName("Velquor Shots");
    QGuiApplication::setApplicationName("Tandrel Scheduler");
    QGuiApplication::setApplicationVersion("1.0.0");
    QGuiApplication application(argc, argv);
    // Counted after the application object is built, because that removes the options Qt itself
    // understands from argv.
    if (argc < 3)
        return 2;
    const QString output = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(output);

    velquor::testkit::LoopbackServer server{velquor::testkit::ServerOptions{true}};
    server.on("GET", "/tiles/*",
              [](const velquor::testkit::RecordedRequest& request)
              {
                  return velquor::testkit::Reply::withBody(tile(request.target).toStdString())
                      .header("Content-Type", "image/png");
              });
    QSettings settings;
    // Qt checks the certificate's DNS names, not its IP addresses.
    settings.setValue("Endpoints/mapTiles", QString::fromStdString(server.url("localhost", "/tiles/")));
    settings.setValue("Endpoints/geocoding", QString::fromStdString(server.url("localhost", "")));
    settings.setValue("Network/extraCaFile",
                      QString::fromStdString(velquor::testkit::TestCertificates::instance().caFile()));
    TandrelBase::Model::MapEndpoints::configureNetwork();
    Notification::UserNotificationCenter::registerQmlTypes();

    auto centre = Notification::UserNotificationCenter::initialize();
    const auto push = [&centre](Notification::NotificationType::Type type, const QString& title,
                                const QString& description, const QString& action)
    {
        Notification::UserNotificationParams params;
        params.type = type;
        params.title = title;
        params.description = description;
        params.pin = true;
        // An empty label leaves the notification without an action; otherwise the action does
        // nothing when triggered, as only its looks matter here.
        if (!action.isEmpty())
            params.action =
                Notification::UserNotificationAction(action, std::make_unique<Base::Action>([] {}), true);
        // The title doubles as the key, so each title pushed here has to be different.
        centre->pushNotification(Notification::UserNotification::create(std::move(params)), title);
    };
    push(Notification::NotificationType::Done, "Post published", "@travel.notes: your post is live.",
         QString());
    push(Notification::NotificationType::Web, "New in version 1.0",
         "Schedule stories and posts from several accounts, with proxies per account.", "Read more");
    push(Notification::NotificationType::Error, "Failed to send feedback",
         "Error 500 occurred while sending the feedback message. Please try again later or contact support.",
         "Report problem");

    auto connection =
        velquor::sqlite::Connection::open(home.filePath("app.db").toStdString(),
                                          velquor::sqlite::open_read_write | velquor::sqlite::open_create);
    auto provider = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
    auto picker = TandrelBase::ViewModel::EmojiPickerViewModel::init(
        TandrelBase::Model::EmojiStorage::create(connection), provider);

    TandrelBase::ViewModel::ShortcutListViewModel shortcuts({
        {"Posts", "Ctrl+N", "Create a new post for the current account"},
        {"Posts", "Ctrl+D", "Duplicate the selected post"},
        {"Posts", "Delete", "Remove the selected posts from the schedule"},
        {"Window", "Ctrl+1 ... Ctrl+9", "Switch to the account with that number in the account list"},
        {"Window", "Ctrl+Q", "Quit the application"},
        {"Editor", "Ctrl+E", "Open the emoji picker"},
    });

    // Declared after the provider, the picker and the shortcut list, so the view and its engine
    // are destroyed before the objects they point to; the engine owns the proxy but not the
    // provider behind it.
    QQuickView view;
    view.engine()->addImportPath("qrc:/base/qml");
    view.engine()->addImportPath("qrc:/gui/qml");
    view.engine()->addImportPath("qrc:/tandrelbase/view");
    view.engine()->addImageProvider("emojiProvider", new Base::Qml::ProxyImageProvider(provider.data()));
    // Context properties are set before the source is loaded, as bindings look them up during
    // loading.
    view.rootContext()->setContextProperty("themeContext", "tandrel");
    view.rootContext()->setContextProperty("shortcutsModel", &shortcuts);
    view.setColor(QColor("#e9ebee"));
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready)
    {
        for (const auto& error : view.errors())
            qWarning("%s", qPrintable(error.toString()));
        return 3;
    }
    QQuickItem* root = view.rootObject();
    view.resize(root->width(), root->height());
    view.show();
    if (!waitFor([&view] { return view.isExposed(); }))
        return 4;

    int failures = 0;
    // The scene file steers the loop through its root properties: sceneNames gives the count and
    // the file names, sceneIndex selects a scene, sceneReady and sceneFrames say when it may be
    // drawn.
    const QStringList scenes = root->property("sceneNames").toStringList();
    for (int i = 0; i < scenes.size(); ++i)
    {
        // Taken before the switch, so requests the new scene makes at once are counted: with 10
        // seen so far, a map scene waits for the 16th.
        const std::size_t tilesBefore = server.requests().size();
        root->setProperty("sceneIndex", i);
        const bool map = scenes[i].contains("map") || scenes[i].contains("location-picker");
        // Let the scene settle: its images load and its animations finish.
        int frames = 0;
        const auto counter = QObject::connect(&view, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        if (map)
            waitFor([&server, tilesBefore] { return server.requests().size() >= tilesBefore + 6; });
        // A timeout here or in the other waits of this loop is not an error: the scene is drawn as
        // it stands.
        waitFor([root] { return root->property("sceneReady").toBool(); });
        view.update();
        const int wanted = root->property("sceneFrames").toInt();
        waitFor(
            [&view, &frames, wanted]
            {
                // A still scene renders no new frames by itself, so each poll asks for one;
                // without this the count could stop short of the wanted number.
                view.update();
                return frames >= wanted;
            });
        // The lambda refers to this round's frame count and must be gone before that variable is.
        QObject::disconnect(counter);
        const QImage image = view.grabWindow();
        const QString file = QDir(output).filePath(scenes[i] + ".png");
        // A picture that cannot be written is counted and the remaining scenes are still drawn.
        if (!image.save(file))
            ++failures;
    }
    return failures == 0 ? 0 : 5;
}
