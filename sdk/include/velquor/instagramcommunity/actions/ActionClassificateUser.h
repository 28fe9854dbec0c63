#pragma once

// The classify-user action: unless the user's interest classification is
// there or less than 7 days old, loads the user's profile page, takes the
// user record it shows and classifies it (type code 3201). Made by the
// action tasks or re-created from its stored record.

#include <chrono>
#include <string>

#include <boost/function.hpp>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagramcommunity/actions/TargetedAction.h>

namespace velquor
{
namespace http
{
struct HttpSimpleResponse;
}

namespace instagramcommunity
{

struct ClassificateUserTiming
{
    // A failing profile page is asked for again after one, two and three of
    // this unit.
    std::chrono::nanoseconds retryUnit{std::chrono::seconds(60)};
    // The clock of the freshness test; empty means the system clock.
    boost::function<std::chrono::system_clock::time_point()> clock;
};

class ActionClassificateUser : public TargetedAction,
                               public inheritable_enable_shared_from_this<ActionClassificateUser>,
                               private boost::noncopyable
{
public:
    using inheritable_enable_shared_from_this<ActionClassificateUser>::shared_from_this;

    // A variant number that is stored and shown; -1 is refused.
    typedef int ActionType;
    typedef ClassificateUserTiming Timing;

    // Empty for a missing target or the type -1; logged when there is an engine.
    static boost::shared_ptr<ActionClassificateUser> create(const boost::shared_ptr<ActionServices>& core,
                                                            const boost::shared_ptr<Account>& account,
                                                            const boost::shared_ptr<User>& user,
                                                            ActionType type, const Timing& timing = Timing());
    static boost::shared_ptr<ActionClassificateUser> create(const boost::shared_ptr<ActionServices>& core,
                                                            const boost::shared_ptr<Account>& account,
                                                            const boost::shared_ptr<Photo>& photo,
                                                            ActionType type, const Timing& timing = Timing());
    // From a stored record; the task settings play no part. An "actionType"
    // that is not an integer throws boost::bad_lexical_cast.
    static boost::shared_ptr<ActionClassificateUser>
    create(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
           const std::string& json, const boost::shared_ptr<ActionTaskSettings>& settings);

    // Cancels a pending retry.
    ~ActionClassificateUser() override;

    ActionType actionType() const;

protected:
    ActionClassificateUser(const boost::shared_ptr<ActionServices>& core,
                           const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user,
                           const boost::shared_ptr<Photo>& photo, ActionType type, const Timing& timing);

    boost::system::error_code checkImpl() override;
    void perfromImpl(const Callback& callback) override;
    std::string serializeImpl() const override;
    InstagramActionType typeImpl() const override;
    std::string descriptionImpl() const override;
    std::string briefImpl() const override;
    std::string typeIdImpl() const override;

private:
    typedef boost::function<void(const ActionResult&)> Report;

    void postMain(const Report& report);
    void mainStep(const Report& report);
    void onPage(const Report& report, const std::string& url, const http::HttpSimpleResponse& reply);

    const ActionType type_;
    const Timing timing_;
    AsyncTimerPtr retryTimer_;
    int retryCount_ = 0;
};

} // namespace instagramcommunity
} // namespace velquor
