/*
 * Checks how user feedback leaves the application: as mail links, as form posts and as a mailed
 * crash report. Mail links are caught by a LinkCatcher instead of reaching a mail program, and
 * form requests are compared first as objects and then as received by a loopback server. The crash
 * tests kill a helper process to get a real report, then run the sender's check while a
 * timer-driven object clicks the message box it shows. That object and the catcher must exist
 * before the check starts, because the box blocks the caller until it is answered.
 */
#include "Feedback/Communication.h"

#include <csignal>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <velquor/http/HttpRequestsPool.h>
#include <velquor/http/HttpSimpleRequest.h>

#include "Base/CrashReport.h"
#include "Feedback/CrashReportSender.h"
#include "Feedback/Format.h"
#include "TestSupport.h"

namespace Feedback
{
namespace
{

using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// The percent-encoded tail of each mail body: two line breaks, then name, version and system on a
// line each. The version must match the one set in ReportTest::SetUp, and the name is that of the
// running test application.
const QString kSystemBlock = "%0A%0AApplication%20Name%3A%20base-tests%0AApplication%20Version%3A%201.0.1.370"
                             "%0AOperating%20System%3A%20linux-64";

class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Supplies the tandrel.test addresses that the expected links and the feedback page are
        // compared with.
        Links::reset(std::make_unique<test::TestLinks>());
        QCoreApplication::setApplicationVersion("1.0.1.370");
    }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }
};

TEST_F(ReportTest, MailLinksCarrySubjectBodyAndTheSystemBlock)
{
    const struct
    {
        // Held as a function so that the call runs inside the loop, after the catcher has been
        // cleared, and not while the table is being built.
        std::function<void()> call;
        QString link;
    } cases[] = {
        {[] { Communication::reportProblem("", "a&b\nc"); },
         "mailto:support@tandrel.test?subject=%28Problem%29%20&body=a%26b%0Ac" + kSystemBlock},
        {[] { Communication::reportProblem("Crash", "50%20 + %1"); },
         "mailto:support@tandrel.test?subject=%28Problem%29%20Crash&body=50%2520%20%2B%20%251" +
             kSystemBlock},
        {[] { Communication::leaveFeedback(); },
         "mailto:support@tandrel.test?subject=Feedback&body=" + kSystemBlock},
        {[] { Communication::askQuestion(); },
         "mailto:support@tandrel.test?subject=Question&body=" + kSystemBlock},
        {[] { Communication::askQuestion("Geht's?"); },
         "mailto:support@tandrel.test?subject=Question&body=Geht%27s%3F" + kSystemBlock},
        {[] { Communication::leaveFeedback("Schön"); },
         "mailto:support@tandrel.test?subject=Feedback&body=Sch%C3%B6n" + kSystemBlock},
    };
    test::LinkCatcher catcher({"mailto", "https"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link.toStdString());
        catcher.clear();
        c.call();
        ASSERT_EQ(catcher.links().size(), 1u);
        // The encoded form is compared because a decoded one would hide differences such as %26
        // against a bare ampersand.
        EXPECT_EQ(QString::fromLatin1(catcher.links()[0].toEncoded()), c.link);
    }

    // What the mail program reads.
    catcher.clear();
    Communication::reportProblem("", "a&b\nc");
    // Parsing the link as a query shows that the ampersand in the text does not split the body: it
    // was sent as %26 and comes back as part of one value.
    const QUrlQuery query(catcher.links()[0]);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "(Problem) ");
    EXPECT_EQ(
        query.queryItemValue("body", QUrl::FullyDecoded),
        "a&b\nc\n\nApplication Name: base-tests\nApplication Version: 1.0.1.370\nOperating System: linux-64");
}

TEST_F(ReportTest, RefusedMailLinkOpensTheFeedbackPage)
{
    // No handler for mail links: the offscreen platform refuses them.
    test::LinkCatcher catcher({"https"});
    // The mail link is tried first and refused, so the only link caught is the fallback page.
    // Title and text are not carried over to it.
    Communication::reportProblem("Title", "Text");
    ASSERT_EQ(catcher.links().size(), 1u);
    EXPECT_EQ(catcher.links()[0].toString(), "https://tandrel.test/feedback");
}

TEST_F(ReportTest, FormRequestsAreExactAndGoThroughThePool)
{
    const QString source = "%0A%0ASubmited%20from%3A%20base-tests%201.0.1.370%20linux-64";
    // Stands between the text and the section in each form body, and is present even when the text
    // is empty.
    const struct
    {
        // The url in these requests is just the path /form. The server's address is put in front
        // of it further down, once the server runs.
        velquor::http::HttpSimpleRequest request;
        QString body;
    } cases[] = {
        {Format::createRequest("a@b.test", "Grüße & more", "beta", 0, "/form"),
         "email=a%40b.test&text=Gr%C3%BC%C3%9Fe%20%26%20more" + source + "&section=beta&score=0"},
        {Format::createRequest("", "", "feedback", -2, "/form"),
         "email=&text=" + source + "&section=feedback&score=-2"},
        // The section goes in as it is.
        {Format::createRequest("x", "y", "a b&c=d", 10, "/form"),
         "email=x&text=y" + source + "&section=a b&c=d&score=10"},
        {Format::createReportRequest("a@b.test", "It broke", "problem", "line 1\nline 2", "/form"),
         "email=a%40b.test&text=It%20broke%0A%0A%5BGenerated%20problem%20report%5D%20%0AProblem%20report%3A%"
         "20"
         "line%201%0Aline%202%20%0A%20%5BEnd%20of%20the%20problem%20report%5D%0A" +
             source + "&section=problem"},
    };
    test::Network network;
    LoopbackServer server;
    server.on("POST", "/form", Reply::withBody("ok"));
    std::size_t sent = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body.toStdString());
        // The request object is checked before it is sent, so a failure here points at Format and
        // one further down at the sending.
        EXPECT_EQ(c.request.method, boost::beast::http::verb::post);
        ASSERT_EQ(c.request.headers.items.size(), 1u);
        EXPECT_EQ(c.request.headers.items[0].name, "Content-Type");
        EXPECT_EQ(c.request.headers.items[0].value, "application/x-www-form-urlencoded");
        EXPECT_TRUE(c.request.cookies.values.empty());
        EXPECT_EQ(QString::fromStdString(c.request.content), c.body);

        // A copy, since the table is const and the url has to be completed with the server's
        // address.
        velquor::http::HttpSimpleRequest request = c.request;
        request.url = server.url(c.request.url);
        network.pool()->performRequest(request, true);
        // The server keeps earlier requests, so the total to wait for rises by one with each case.
        ASSERT_TRUE(test::waitForRequests(server, ++sent));
        const auto recorded = server.lastRequest();
        EXPECT_EQ(recorded.method, "POST");
        EXPECT_EQ(recorded.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(QString::fromStdString(recorded.body), c.body);
    }
}

// Answers the crash offer when it appears: remembers what it showed and
// clicks the button with the given text.
class BoxAnswerer : public QObject
{
public:
    // Starts polling at once, with a zero timer that fires whenever an event loop is running. That
    // includes the modal box's own loop, which is how the box gets answered while check() is still
    // waiting on it.
    explicit BoxAnswerer(QString answer) : answer_(std::move(answer))
    {
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::look);
        timer_.start(0);
    }

    QStringList seen; // text, title, then the buttons' texts, the default one first
    // Counts looks that found a visible box. The click closes the box within the same look, so one
    // box counts once. An answer that matches no button would leave the box open and raise the
    // count on each tick.
    int boxes = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    void look()
    {
        // Null when no modal widget is open or when it is not a message box. The timer then simply
        // tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++boxes;
        icon = box->icon();
        seen = QStringList{box->text(), box->windowTitle()};
        // Placed first so that a test can tell which button is the default. The others follow in
        // the order the box lists them.
        if (box->defaultButton())
            seen << box->defaultButton()->text();
        for (QAbstractButton* button : box->buttons())
            if (button != box->defaultButton())
                seen << button->text();
        // Set by hand to a file path to save a picture of the box. When it is unset or empty this
        // block is skipped.
        const QByteArray screenshot = qgetenv("VELQUOR_FEEDBACK_SCREENSHOT");
        if (!screenshot.isEmpty())
        {
            // As the screen shows it once the box is painted.
            timer_.stop();
            // Waiting processes events, so with the timer still running look() would be entered
            // again and could click the box away before the picture is taken.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            box->repaint();
            const QRect frame = box->frameGeometry();
            // Window 0 means the whole screen, which brings in the window frame. The rectangle
            // adds 20 pixels on each side, hence 40 on width and height.
            box->screen()
                ->grabWindow(0, frame.x() - 20, frame.y() - 20, frame.width() + 40, frame.height() + 40)
                .save(QString::fromLocal8Bit(screenshot));
        }
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answer_)
                button->click();
    }

    QString answer_;
    QTimer timer_;
};

// Works on the real report location of this application, so the whole folder is removed before and
// after each test. Without that, old reports or backups would upset the counts.
class CrashOfferTest : public ReportTest
{
protected:
    void SetUp() override
    {
        ReportTest::SetUp();
        // The folder is taken from the report's own path, so the tests follow it if it moves.
        folder_ = QFileInfo(Base::Windows::WinCoreDump::path()).absolutePath();
        QDir(folder_).removeRecursively();
    }
    void TearDown() override
    {
        QDir(folder_).removeRecursively();
        ReportTest::TearDown();
    }

    // A child of this application dies through the crash handler.
    void crash()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The sanitizers' own handlers would take the signal first.
        environment.insert("ASAN_OPTIONS", "handle_abort=0:handle_segv=0:allow_user_segv_handler=1:"
                                           "use_sigaltstack=0:detect_leaks=0");
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(VELQUOR_FEEDBACK_HELPER),
                     {"crash", QCoreApplication::organizationName(), QCoreApplication::applicationName()});
        ASSERT_TRUE(helper.waitForFinished(30000));
        // The helper must still die from the signal after its handler wrote the report. For a
        // crashed process on Unix, QProcess gives the signal number as the exit code.
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(helper.exitCode(), SIGABRT);
        ASSERT_TRUE(Base::Windows::WinCoreDump::exists()) << Base::Windows::WinCoreDump::path().toStdString();
    }

    // Reports moved aside are renamed to this pattern in the same folder, where they no longer
    // count as a pending report.
    QStringList backups() const { return QDir(folder_).entryList({"dump_*.log"}, QDir::Files); }

    QString folder_;
};

TEST_F(CrashOfferTest, SendMailsTheReportAndMovesItAside)
{
    crash();
    // Read before the check, which moves the file away.
    QFile file(Base::Windows::WinCoreDump::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString report = QString::fromUtf8(file.readAll());
    file.close();
    ASSERT_TRUE(report.contains("SIGABRT"));

    test::LinkCatcher catcher({"mailto", "https"});
    BoxAnswerer answerer("Send");
    Windows::WinCoreDumpSender::check();
    EXPECT_EQ(answerer.boxes, 1);
    EXPECT_EQ(answerer.icon, QMessageBox::Warning);
    // In order: the text, an empty window title, the default button Send, then Cancel.
    EXPECT_EQ(answerer.seen,
              QStringList({"The application quit unexpectedly.\nPlease send us report and we'll "
                           "try to solve this problem.",
                           "", "Send", "Cancel"}));
    ASSERT_EQ(catcher.links().size(), 1u);
    const QUrlQuery query(catcher.links()[0]);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "(Problem) Application quit unexpectedly");
    // Only the start is compared, as the system block follows the report in the body.
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).startsWith(report));
    EXPECT_FALSE(Base::Windows::WinCoreDump::exists());
    EXPECT_EQ(backups().size(), 1);

    // Offered once.
    Windows::WinCoreDumpSender::check();
    // The answerer is still polling, so a second box would have been counted and answered. The
    // moved report no longer exists for the check to find.
    EXPECT_EQ(answerer.boxes, 1);
    EXPECT_EQ(catcher.links().size(), 1u);
}

TEST_F(CrashOfferTest, CancelMailsNothingAndMovesTheReportAside)
{
    crash();
    test::LinkCatcher catcher({"mailto", "https"});
    BoxAnswerer answerer("Cancel");
    Windows::WinCoreDumpSender::check();
    EXPECT_EQ(answerer.boxes, 1);
    EXPECT_TRUE(catcher.links().empty());
    EXPECT_FALSE(Base::Windows::WinCoreDump::exists());
    ASSERT_EQ(backups().size(), 1);
    // Date and time down to milliseconds, for example dump_2026.06.01_12.00.00.000.log.
    EXPECT_TRUE(QRegularExpression("^dump_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{3}\\.log$")
                    .match(backups().first())
                    .hasMatch());
}

TEST_F(CrashOfferTest, NoReportNoBox)
{
    test::LinkCatcher catcher({"mailto", "https"});
    // Should a box appear after all, it gets answered, and the test fails on the count instead of
    // hanging.
    BoxAnswerer answerer("Send");
    Windows::WinCoreDumpSender::check();
    EXPECT_EQ(answerer.boxes, 0);
    EXPECT_TRUE(catcher.links().empty());
}

} // namespace
} // namespace Feedback
