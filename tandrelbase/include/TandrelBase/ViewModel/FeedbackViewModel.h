#pragma once

// The "Send Feedback" / "Report Problem" form: the user's rating and an
// optional problem text handed in by the application. postFeedback sends
// one form-encoded POST to the maker's feedback address over the engine's
// HTTP stack; a failure (transport error, a status outside 2xx, no usable
// address) raises one pinned error notification whose action opens a
// problem-report mail. GUI thread only.

#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace http
{
struct HttpSimpleResponse;
}
namespace instagramcommunity
{
class ApplicationContext;
}
} // namespace velquor

namespace TandrelBase
{
namespace ViewModel
{

class FeedbackViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        TandrelBase::ViewModel::FeedbackViewModel::Mark mark READ mark WRITE setMark NOTIFY markChanged)
    Q_PROPERTY(bool problemReport READ isProblemReport NOTIFY problemReportChanged)
    // Whether the form has somewhere to go; the views offer it only then.
    Q_PROPERTY(bool available READ isAvailable CONSTANT)

public:
    enum Mark
    {
        Outrageous = 0,
        Poor = 1,
        Average = 2,
        PrettyGood = 3,
        Excellent = 4
    };
    Q_ENUM(Mark)

    // The key of the failure notification: one at a time.
    static const QString kErrorNotificationKey;

    // A non-empty stage text sends feedback without a problem to the
    // section "beta".
    FeedbackViewModel(boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine,
                      const QString& stage, QObject* parent = nullptr);
    ~FeedbackViewModel() override;

    Mark mark() const { return mark_; }
    void setMark(Mark mark);
    bool isProblemReport() const { return !problem_.isEmpty(); }
    bool isAvailable() const { return canSend(); }
    // A feedback address over https is set. The link table is fixed for
    // the run, and so is the answer.
    static bool canSend();

    Q_INVOKABLE void init(const QString& problem = QString());
    Q_INVOKABLE void postFeedback(const QString& text, const QString& email);
    Q_INVOKABLE void reset();

    void processResponse(const velquor::http::HttpSimpleResponse& response);
    void showErrorNotification(int code);

signals:
    void markChanged();
    void problemReportChanged();
    // A reply was handled: 0 when the form was delivered, else the code the
    // user is shown.
    void responseProcessed(int code);

private:
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    Mark mark_ = Average;
    QString problem_;
    QString stage_;
};

} // namespace ViewModel
} // namespace TandrelBase
