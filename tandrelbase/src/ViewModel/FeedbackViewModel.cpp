/*
 * Sends the user's feedback, or a problem report, as an HTTP form and tells the interface how it
 * went. postFeedback() checks the address, builds the form and starts the request, and
 * processResponse() receives the answer. Failures before and after sending end in the same pinned
 * notification, while responseProcessed is emitted only once there is a response, with 0 for
 * success.
 */
#include "TandrelBase/ViewModel/FeedbackViewModel.h"

#include <cerrno>
#include <exception>

#include <QUrl>

#include <velquor/AsyncContext.h>
#include <velquor/http/AsyncHttpRequestPerform.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <Base/Action.h>
#include <Base/Dispatch.h>
#include <Base/Logger.h>
#include <Feedback/Communication.h>
#include <Feedback/Format.h>

#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"
#include "TandrelBase/LogChannel.h"
#include "TandrelBase/Model/ApplicationLinks.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

const Base::Logger<AppTandrelChannel, FeedbackViewModel>& feedbackLog()
{
    static const Base::Logger<AppTandrelChannel, FeedbackViewModel> logger;
    return logger;
}

// A status of the HTTP layer's own category in 2xx is a delivered form;
// everything else that carries an error failed.
bool delivered(const boost::system::error_code& error)
{
    if (!error)
        return true;
    // The category is checked as well as the number, because a value such as 200 from another
    // category is not an HTTP status.
    return error.category() == velquor::http::get_http_error_category() && error.value() >= 200 &&
           error.value() < 300;
}

} // namespace

// Identifies the error notification in the centre, so that showErrorNotification() can tell
// whether one is already there.
const QString FeedbackViewModel::kErrorNotificationKey =
    QStringLiteral("db91105b-b6aa-48d5-bd8e-d52c612d694g");

FeedbackViewModel::FeedbackViewModel(
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine, const QString& stage,
    QObject* parent)
    : QObject(parent), engine_(std::move(engine)), stage_(stage)
{
}

FeedbackViewModel::~FeedbackViewModel() = default;

void FeedbackViewModel::setMark(Mark mark)
{
    if (mark_ == mark)
        return;
    mark_ = mark;
    emit markChanged();
}

// A non-empty problem turns the next postFeedback() into a problem report; an empty one leaves it
// ordinary feedback.
void FeedbackViewModel::init(const QString& problem)
{
    problem_ = problem;
    emit problemReportChanged();
}

// Signals without comparing, so bound views read both values again even if nothing changed.
// Clearing the problem also returns the form to ordinary feedback.
void FeedbackViewModel::reset()
{
    mark_ = Average;
    problem_.clear();
    emit markChanged();
    emit problemReportChanged();
}

// QUrl gives the scheme in lower case, so an address written with "HTTPS" passes too, while "http"
// or a missing scheme does not.
bool FeedbackViewModel::canSend()
{
    const std::string endpoint = Model::ApplicationLinks::webFeedbackRequestUrl();
    // The form carries the user's address and text: it goes over TLS with a
    // checked certificate or not at all.
    return !endpoint.empty() && QUrl(QString::fromStdString(endpoint)).scheme() == QLatin1String("https");
}

void FeedbackViewModel::postFeedback(const QString& text, const QString& email)
{
    const QByteArray endpoint = QByteArray::fromStdString(Model::ApplicationLinks::webFeedbackRequestUrl());
    if (!canSend())
    {
        feedbackLog().write(endpoint.isEmpty()
                                ? QStringLiteral("No feedback address: nothing sent")
                                : QStringLiteral("The feedback address is not https: nothing sent"),
                            Base::Log::WarningLevel);
        // No request was started, so no responseProcessed follows. The system error codes keep a
        // missing address and a wrong scheme apart in the message.
        showErrorNotification(endpoint.isEmpty() ? EDESTADDRREQ : EPROTONOSUPPORT);
        return;
    }

    // A problem takes precedence over the stage: with both set, the section is "problem". The
    // stage only decides between "beta" and "feedback".
    const QString section = !problem_.isEmpty() ? QStringLiteral("problem")
                            : !stage_.isEmpty() ? QStringLiteral("beta")
                                                : QStringLiteral("feedback");
    // The mark goes only into ordinary feedback; a report carries the problem text in its place.
    const velquor::http::HttpSimpleRequest request =
        problem_.isEmpty()
            ? Feedback::Format::createRequest(email, text, section, static_cast<int>(mark_), endpoint)
            : Feedback::Format::createReportRequest(email, text, section, problem_, endpoint);

    // The engine may already be gone or shutting down: the user hears of it
    // instead of the call throwing into QML.
    try
    {
        const boost::shared_ptr<velquor::AsyncContext> context =
            engine_ ? engine_->getAsyncContext() : nullptr;
        // Thrown so that a missing engine or context ends in the same handler as a failure inside
        // the calls around it.
        if (!context)
            throw std::runtime_error("no engine");
        // The form goes to the configured address only, never on to where a
        // redirect points.
        auto performer = velquor::AsyncHttpRequestPerform::create(
            context, [](const velquor::http::HttpHeaders&) { return false; });
        performer->perform(request,
                           Base::Dispatch::executableInContextThread(
                               this, Base::Dispatch::bind(&FeedbackViewModel::processResponse, this)));
    }
    catch (const std::exception& error)
    {
        feedbackLog().write(QStringLiteral("Feedback not sent: %1").arg(QString::fromUtf8(error.what())),
                            Base::Log::ErrorLevel);
        // One code stands for every exception caught here; the actual reason is only in the log.
        showErrorNotification(ECANCELED);
    }
}

// The error value goes to both the notification and the signal, so a 404 status is shown as "Error
// 404" and reported as 404.
void FeedbackViewModel::processResponse(const velquor::http::HttpSimpleResponse& response)
{
    if (delivered(response.error))
    {
        emit responseProcessed(0);
        return;
    }
    feedbackLog().write(
        QStringLiteral("Feedback not delivered: %1").arg(QString::fromStdString(response.error.message())),
        Base::Log::ErrorLevel);
    showErrorNotification(response.error.value());
    emit responseProcessed(response.error.value());
}

void FeedbackViewModel::showErrorNotification(int code)
{
    Notification::UserNotificationCenter* centre = Notification::UserNotificationCenter::instance();
    // At most one such notification exists at a time. A further failure while it is present leaves
    // it as it is, with the code of the first failure.
    if (!centre || centre->contains(kErrorNotificationKey))
        return;

    Notification::UserNotificationParams params;
    params.type = Notification::NotificationType::Error;
    params.title = tr("Failed to send feedback");
    params.description = tr("Error %1 occurred while sending the feedback message. Please try again later or "
                            "contact support.")
                             .arg(code);
    params.pin = true;
    // Copied for the action, which runs when the user presses the button, long after params has
    // been moved into the notification.
    const QString title = params.title;
    const QString description = params.description;
    params.action = Notification::UserNotificationAction(
        tr("Report problem"),
        std::make_unique<Base::Action>([title, description]
                                       { Feedback::Communication::reportProblem(title, description); }),
        true);
    // Pushed under the same key that is looked up above; with another key, each failure would add
    // one more pinned notification.
    centre->pushNotification(Notification::UserNotification::create(std::move(params)),
                             kErrorNotificationKey);
}

} // namespace ViewModel
} // namespace TandrelBase
