/*
 * Exercises a keyed box of QVariants that an emitter hands along with a signal so that handlers
 * can leave results in it: once from C++ alone, once through a QML handler that reads one key and
 * writes two others.
 */
#include <Base/Qml/SignalReturnValue.h>

#include <memory>

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace
{

using Base::Qml::SignalReturnValue;

TEST(SignalReturnValueTest, StoresLatestValuePerKeyUntilReset)
{
    SignalReturnValue box;
    EXPECT_FALSE(box.get("answer").isValid());
    box.set("answer", 1);
    box.set("answer", 2);
    box.set("other", "x");
    EXPECT_EQ(box.get("answer"), QVariant(2));
    box.reset();
    EXPECT_FALSE(box.get("answer").isValid());
    EXPECT_FALSE(box.get("other").isValid());
}

TEST(SignalReturnValueTest, QmlHandlerHandsResultsBackToTheEmitter)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "QtObject {\n"
                      "    signal asked(QtObject box)\n"
                      "    onAsked: { box.set('answer', 42); box.set('text', box.get('question') + '!') }\n"
                      "}\n",
                      QUrl("qrc:/inline.qml"));
    const std::unique_ptr<QObject> asker(component.create());
    ASSERT_TRUE(asker) << component.errorString().toStdString();

    SignalReturnValue box;
    box.set("question", "why");
    // Everything lives on this thread, so both the call and the handler's connection are direct:
    // the handler has finished, and box is filled, when invokeMethod() returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(asker.get(), "asked", Q_ARG(QObject*, &box)));
    EXPECT_EQ(box.get("answer"), QVariant(42));
    EXPECT_EQ(box.get("text"), QVariant("why!"));
}

} // namespace
