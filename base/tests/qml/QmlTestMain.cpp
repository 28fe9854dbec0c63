// Qt Quick Test entry point for the module velquor.base: the module's
// import path, a reachability monitor for its singleton, and an image
// provider reached through a proxy, as the dialog host registers them.

#include <chrono>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <velquor/http/HttpApplicationContext.h>

#include "../QmlDeadline.h"
#include "Base/NetworkReachability.h"
#include "Base/Qml/ImageProvider.h"
#include "Base/Qml/MetaTypeInit.h"

// Reads pixels of an ItemGrabResult's image for the tests.
class Probe : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QColor pixel(const QVariant& image, int x, int y) const
    {
        return qvariant_cast<QImage>(image).pixelColor(x, y);
    }
    Q_INVOKABLE QSize size(const QVariant& image) const { return qvariant_cast<QImage>(image).size(); }
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        context_ = std::make_unique<velquor::http::HttpApplicationContext>([](boost::exception_ptr) {});
        monitor_ = Base::NetworkReachability::initialize(*context_, QStringList(), std::chrono::hours(1),
                                                         std::chrono::hours(1));
        provider_ = std::make_unique<Base::Qml::ImageProvider>(Qt::IgnoreAspectRatio);
        // Left half red, right half blue.
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < 4; ++y)
            for (int x = 4; x < 8; ++x)
                image.setPixelColor(x, y, Qt::blue);
        provider_->updatePixmap(QStringLiteral("halves"), QPixmap::fromImage(image));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        velquor::test::exposeDeadline(*engine);
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("probe"), &probe_);
        // The engine owns the proxy, never the provider.
        engine->addImageProvider(QStringLiteral("proxy"), new Base::Qml::ProxyImageProvider(provider_.get()));
    }

    void cleanupTestCase()
    {
        monitor_.reset();
        context_.reset();
    }

private:
    Probe probe_;
    std::unique_ptr<velquor::http::HttpApplicationContext> context_;
    QSharedPointer<Base::NetworkReachability> monitor_;
    std::unique_ptr<Base::Qml::ImageProvider> provider_;
};

QUICK_TEST_MAIN_WITH_SETUP(velquor_base, Setup)

#include "QmlTestMain.moc"
