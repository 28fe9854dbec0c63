// Qt Quick Test entry point for the module velquor.feedback: an analytics
// object sending to a loopback collector and the mail links captured, both
// reachable from the tests through the probe.

#include <memory>

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <velquor/Log2.h>
#include <velquor/testkit/LoopbackServer.h>

#include "../../../base/tests/PrivateUserFolders.h"
#include "../../../base/tests/QmlDeadline.h"
#include "Feedback/Analytics.h"
#include "Feedback/Communication.h"
#include "Feedback/Qml/MetaTypeInit.h"
#include "TestSupport.h"

class Probe : public QObject
{
    Q_OBJECT

public:
    explicit Probe(const velquor::testkit::LoopbackServer& server, const Feedback::test::LinkCatcher& catcher)
        : server_(server), catcher_(catcher)
    {
    }

    Q_INVOKABLE int requestCount() const { return int(server_.requests().size()); }
    // The pieces of a hit between the client id and the cache-busting number.
    Q_INVOKABLE QStringList hit(int index) const
    {
        const QStringList pieces = Feedback::test::queryPieces(server_.requests().at(std::size_t(index)));
        return pieces.mid(3, pieces.size() - 4);
    }
    Q_INVOKABLE QString lastLink() const
    {
        return catcher_.links().empty() ? QString()
                                        : QString::fromLatin1(catcher_.links().back().toEncoded());
    }

private:
    const velquor::testkit::LoopbackServer& server_;
    const Feedback::test::LinkCatcher& catcher_;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    // Before the application object: the settings go to a folder of the run.
    Setup()
    {
        velquor::test::usePrivateUserFolders(home_);
        QCoreApplication::setOrganizationName(QStringLiteral("Velquor Test"));
        QCoreApplication::setApplicationName(QStringLiteral("feedback-qml-tests"));
    }

public slots:
    void applicationAvailable()
    {
        // Log lines go to a file of the run; only warnings reach the console.
        velquor::Log2::init(home_.path().toStdString(), "feedback-qml", boost::log::trivial::warning);
        Feedback::Links::reset(std::make_unique<Feedback::test::TestLinks>());
        // As the application registers it.
        qmlRegisterType<Feedback::Communication>("velquor.feedback", 1, 0, "Communication");
        server_ = std::make_unique<velquor::testkit::LoopbackServer>();
        server_->on("GET", "/collect", velquor::testkit::Reply::withBody(""));
        network_ = std::make_unique<Feedback::test::Network>();
        Feedback::Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromStdString(server_->url("/collect"));
        analytics_ = Feedback::Analytics::initialize(network_->pool(), "UA-1", "Tandrel", "2.0",
                                                     Feedback::Analytics::VelquorBackend, endpoints);
        catcher_ = std::make_unique<Feedback::test::LinkCatcher>(QStringList{"mailto", "https"});
        probe_ = std::make_unique<Probe>(*server_, *catcher_);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        velquor::test::exposeDeadline(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("analytics"), analytics_.data());
        engine->rootContext()->setContextProperty(QStringLiteral("probe"), probe_.get());
    }

    void cleanupTestCase()
    {
        probe_.reset();
        catcher_.reset();
        analytics_.reset();
        network_.reset();
        server_.reset();
        velquor::Log2::shutdown();
    }

private:
    QTemporaryDir home_;
    std::unique_ptr<velquor::testkit::LoopbackServer> server_;
    std::unique_ptr<Feedback::test::Network> network_;
    QSharedPointer<Feedback::Analytics> analytics_;
    std::unique_ptr<Feedback::test::LinkCatcher> catcher_;
    std::unique_ptr<Probe> probe_;
};

QUICK_TEST_MAIN_WITH_SETUP(velquor_feedback, Setup)

#include "QmlTestMain.moc"
