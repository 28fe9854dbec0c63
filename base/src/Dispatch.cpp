#include "Base/Dispatch.h"

#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Base
{
namespace Dispatch
{
namespace details
{

namespace
{

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent final : public QEvent
{
public:
    CallEvent(const QPointer<QObject>& context, std::unique_ptr<Call> call)
        : QEvent(kCallEvent), context_(context), call_(std::move(call))
    {
        // Qt's queue is invisible to ThreadSanitizer; this pairs the
        // caller's writes with the context thread's reads.
        published_.store(true, std::memory_order_release);
    }
    ~CallEvent() override { published_.load(std::memory_order_acquire); }

    void run()
    {
        published_.load(std::memory_order_acquire);
        // On the context's own thread the context cannot die meanwhile.
        if (!context_.isNull())
            call_->run();
    }

private:
    QPointer<QObject> context_;
    std::unique_ptr<Call> call_;
    std::atomic<bool> published_{false};
};

class Receiver;

} // namespace

class Anchor
{
public:
    std::mutex lock;
    // Null once the context's children are being destroyed.
    QObject* receiver = nullptr;
};

namespace
{

class Receiver final : public QObject
{
public:
    Receiver(QObject* context, std::shared_ptr<Anchor> anchor) : QObject(context), anchor_(std::move(anchor))
    {
        setObjectName(QStringLiteral("velquor.dispatch"));
        anchor_->receiver = this;
        // Last: a receiver moved to another thread is handed over by Qt
        // alone, which ThreadSanitizer cannot see; event() starts here.
        handed_.store(anchor_.get(), std::memory_order_release);
    }

    ~Receiver() override
    {
        // Waits for a caller that is posting right now; afterwards no call
        // reaches this object, and Qt drops what is already queued.
        std::lock_guard<std::mutex> guard(anchor_->lock);
        anchor_->receiver = nullptr;
    }

    const std::shared_ptr<Anchor>& anchor() const { return anchor_; }

    bool event(QEvent* event) override
    {
        // Callers post under this lock; taking it here orders their writes
        // before these reads for ThreadSanitizer, which cannot see Qt's queue.
        {
            std::lock_guard<std::mutex> guard(handed_.load(std::memory_order_acquire)->lock);
        }
        if (event->type() != kCallEvent)
            return QObject::event(event);
        static_cast<CallEvent*>(event)->run();
        return true;
    }

private:
    std::shared_ptr<Anchor> anchor_;
    std::atomic<Anchor*> handed_{nullptr};
};

} // namespace

Call::~Call() = default;

std::shared_ptr<Anchor> anchorFor(QObject* context)
{
    Q_ASSERT(context->thread() == QThread::currentThread());
    for (QObject* child : context->children())
        if (auto* receiver = dynamic_cast<Receiver*>(child))
            return receiver->anchor();
    auto anchor = std::make_shared<Anchor>();
    new Receiver(context, anchor);
    return anchor;
}

void deliver(const std::shared_ptr<Anchor>& anchor, const QPointer<QObject>& context,
             std::unique_ptr<Call> call)
{
    if (!anchor || context.isNull())
        return;
    {
        std::lock_guard<std::mutex> guard(anchor->lock);
        if (!anchor->receiver)
            return;
        if (anchor->receiver->thread() != QThread::currentThread())
        {
            QCoreApplication::postEvent(anchor->receiver, new CallEvent(context, std::move(call)));
            return;
        }
    }
    // The context's own thread: run at once, outside the lock.
    if (!context.isNull())
        call->run();
}

} // namespace details
} // namespace Dispatch
} // namespace Base
