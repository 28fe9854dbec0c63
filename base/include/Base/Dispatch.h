#pragma once

// Delivers callbacks from any thread to a Qt object's thread: at once when
// called on that thread, queued otherwise, and never once the object is gone.
//
//   engine.load(Base::Dispatch::executableInContextThread(this, Base::Dispatch::bind(&Model::onLoaded,
//   this)));

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

namespace Base
{
namespace Dispatch
{

namespace details
{

// One call with its own copies of the callable and the arguments.
class Call
{
public:
    virtual ~Call();
    virtual void run() = 0;
};

template <class F, class... Args> class Binding final : public Call
{
public:
    template <class G, class... A>
    explicit Binding(G&& f, A&&... args) : f_(std::forward<G>(f)), args_(std::forward<A>(args)...)
    {
    }

    void run() override
    {
        std::apply([this](Args&... args) { f_(args...); }, args_);
    }

private:
    F f_;
    std::tuple<Args...> args_;
};

// Shared by every wrapper of one context and by a child of the context that
// lives in its thread; queued calls are posted to that child.
class Anchor;

// Must be called on the context's thread.
std::shared_ptr<Anchor> anchorFor(QObject* context);

// Runs the call now when the calling thread is the context's, posts it
// otherwise; drops it when the context is gone.
void deliver(const std::shared_ptr<Anchor>& anchor, const QPointer<QObject>& context,
             std::unique_ptr<Call> call);

} // namespace details

template <class T, class Method> class MemberBinder
{
public:
    MemberBinder(Method T::*method, T* object) : method_(method), object_(object) {}

    template <class... A> decltype(auto) operator()(A&&... args) const
    {
        return (object_->*method_)(std::forward<A>(args)...);
    }

private:
    Method T::*method_;
    T* object_;
};

template <class T, class Method> MemberBinder<T, Method> bind(Method T::*method, T* object)
{
    return MemberBinder<T, Method>(method, object);
}

template <class F> class ContextCall
{
public:
    template <class G>
    ContextCall(QObject* context, G&& f)
        : f_(std::forward<G>(f)), context_(context), anchor_(context ? details::anchorFor(context) : nullptr)
    {
    }

    template <class... A> void operator()(A&&... args) const
    {
        if (context_.isNull())
            return;
        details::deliver(
            anchor_, context_,
            std::make_unique<details::Binding<F, std::decay_t<A>...>>(f_, std::forward<A>(args)...));
    }

private:
    F f_;
    QPointer<QObject> context_;
    std::shared_ptr<details::Anchor> anchor_;
};

// The wrapper must be made on the context's thread (or with a null context).
template <class F> ContextCall<std::decay_t<F>> executableInContextThread(QObject* context, F&& f)
{
    return ContextCall<std::decay_t<F>>(context, std::forward<F>(f));
}

} // namespace Dispatch
} // namespace Base
