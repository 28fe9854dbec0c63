// Qt Quick Test entry point of the control library: the kit's import paths,
// the theme the application selects ("themeContext", unless the test runs
// with VELQUOR_NO_THEME_CONTEXT) and the helpers of "kit". Controls read
// members only the application's theme defines: under the other theme
// VELQUOR_QUIET_THEME_WARNINGS holds back the warnings about them.

#include <cstdlib>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "../../../base/tests/QmlDeadline.h"
#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "KitQmlSupport.h"

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        velquor::test::exposeDeadline(*engine);
        engine->addImportPath(QStringLiteral("qrc:/base/qml"));
        engine->addImportPath(QStringLiteral("qrc:/gui/qml"));
        if (!std::getenv("VELQUOR_NO_THEME_CONTEXT"))
            engine->rootContext()->setContextProperty(QStringLiteral("themeContext"),
                                                      QStringLiteral("tandrel"));
        if (std::getenv("VELQUOR_QUIET_THEME_WARNINGS"))
            kit_.quietThemeWarnings(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("kit"), &kit_);
    }

private:
    KitTest::Kit kit_;
};

QUICK_TEST_MAIN_WITH_SETUP(velquor_gui, Setup)

#include "QmlTestMain.moc"
