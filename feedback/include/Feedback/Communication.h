#pragma once

// Prepared mails to the support address: a problem report, feedback or a
// question, each followed by the application's name, version and platform.
// When no mail program takes the link, the feedback page opens instead.
// Both come from the link table (Links), which must be installed.
// Also the QML type "Communication" of "velquor.feedback" 1.0.

#include <QObject>
#include <QString>

namespace Feedback
{

class Communication : public QObject
{
    Q_OBJECT
public:
    explicit Communication(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void reportProblem(const QString& title, const QString& description);
    Q_INVOKABLE static void leaveFeedback(const QString& text = QString());
    Q_INVOKABLE static void askQuestion(const QString& text = QString());

    // The mail link the operations open.
    static QString mailLink(const QString& subject, const QString& text);
    // "\n\nApplication Name: …\nApplication Version: …\nOperating System: …"
    static QString systemBlock();
};

} // namespace Feedback
