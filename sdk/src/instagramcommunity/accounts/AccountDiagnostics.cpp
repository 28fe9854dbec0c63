// The account context's diagnostic timers: chains of steps on the engine
// main thread that write an account's activity to the log, or switch the
// account off and on again.

#include <velquor/instagramcommunity/accounts/AccountContext.h>

#include <chrono>
#include <string>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/events/Stats.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Four hours in ten-minute steps.
const unsigned kHistogramSteps = 24;
const std::chrono::seconds kHistogramStep(600);
// 86400 seconds are 24 hours; the messages in runDbgStatsTask() name that span in words, so the
// two have to change together.
const std::chrono::seconds kStatsSpan(86400);

// A step's owners, locked; empty when either is gone.
struct Owners
{
    boost::shared_ptr<AccountServices> core;
    boost::shared_ptr<Account> account;

    // Locking both at once keeps them alive for the whole step, so neither can vanish halfway
    // through it.
    Owners(const boost::weak_ptr<AccountServices>& weakCore, const boost::weak_ptr<Account>& weakAccount)
        : core(weakCore.lock()), account(weakAccount.lock())
    {
    }
    explicit operator bool() const { return core && account; }
};

// Runs a step once after the delay, with the owners passed in as arguments. While the timer waits
// it holds only weak pointers, so a step must not capture the core or account strongly, or it
// would keep them alive. If either has gone by then, the step is skipped and a chain that renews
// itself from its steps ends there. The core must not be null, which callers check first.
template <class Step>
void schedule(const boost::shared_ptr<AccountServices>& core, const boost::shared_ptr<Account>& account,
              std::chrono::nanoseconds delay, Step step)
{
    const boost::weak_ptr<AccountServices> weakCore = core;
    const boost::weak_ptr<Account> weakAccount = account;
    core->executor().runAsyncTimeout(delay,
                                     [weakCore, weakAccount, step]
                                     {
                                         const Owners owners(weakCore, weakAccount);
                                         if (owners)
                                             step(owners.core, owners.account);
                                     });
}

// Writes 1 for enabled and 0 for disabled. enabled() takes the context's mutex_, so this must not
// be called with that lock held.
void logState(const boost::shared_ptr<AccountServices>& core, const Account& account,
              const AccountContext& context)
{
    core->log()->write(LogLevel::Debug, "AccountContext",
                       boost::format("Current state for account %1%: %2%") % account.userName() %
                           (context.enabled() ? 1 : 0));
}

} // namespace

// Each round logs one line and then books the next, so there is one pending timer per call made
// from outside. The interval is read from the options again on each round.
void AccountContext::runDbgHistogramTask(const boost::shared_ptr<AccountServices>& core,
                                         const boost::shared_ptr<Account>& account, InstagramActionType type)
{
    if (!core)
        return;
    schedule(core, account, core->options().dbgHistogramInterval,
             [type](const boost::shared_ptr<AccountServices>& owner, const boost::shared_ptr<Account>& holder)
             {
                 // Empty for an account the Core no longer holds.
                 const std::vector<int> counts = owner->actionsHistory(
                     holder, {type}, kHistogramSteps, kHistogramStep, std::chrono::system_clock::now());
                 // Each count is followed by a semicolon, the last one included: 3, 0 and 5 become
                 // "3;0;5;". Without counts the line is still written, with an empty text, and the
                 // chain goes on.
                 std::string text;
                 for (const int count : counts)
                     text += std::to_string(count) + ";";
                 owner->log()->write(LogLevel::Debug, boost::format("Histogram: %1%") % text);
                 runDbgHistogramTask(owner, holder, type);
             });
}

// Switches the account off and on once, without repeating. With a delay of 60 seconds it goes off
// after 60 and on again about 60 seconds later.
void AccountContext::runDbgEnableAccountTask(const boost::shared_ptr<AccountServices>& core,
                                             const boost::shared_ptr<Account>& account)
{
    if (!core)
        return;
    schedule(core, account, core->options().dbgEnableAccountDelay,
             [](const boost::shared_ptr<AccountServices>& owner, const boost::shared_ptr<Account>& holder)
             {
                 try
                 {
                     // The context is looked up afresh in each step instead of being captured, so
                     // the timer does not extend its life, and a context that has gone ends the
                     // run.
                     const boost::shared_ptr<AccountContext> context = owner->accountContext(holder).lock();
                     if (!context)
                         return;
                     // The state is logged before the switch, so the line shows what the account
                     // was doing until now.
                     logState(owner, *holder, *context);
                     context->enable(false);
                     schedule(owner, holder, owner->options().dbgEnableAccountDelay,
                              [](const boost::shared_ptr<AccountServices>& engine,
                                 const boost::shared_ptr<Account>& same)
                              {
                                  const boost::shared_ptr<AccountContext> again =
                                      engine->accountContext(same).lock();
                                  if (!again)
                                      return;
                                  // This normally logs 0 from the earlier switch; a 1 means
                                  // something else enabled the account in between, and the call
                                  // below then changes nothing.
                                  logState(engine, *same, *again);
                                  again->enable(true);
                              });
                 }
                 catch (...)
                 {
                     owner->log()->write(LogLevel::Error, "AccountContext",
                                         boost::format("runDbgEnableAccountTask unexpected: %1%") %
                                             boost::current_exception_diagnostic_information());
                 }
             });
}

void AccountContext::runDbgStatsTask(const boost::shared_ptr<AccountServices>& core,
                                     const boost::shared_ptr<Account>& account)
{
    if (!core)
        return;
    schedule(core, account, core->options().dbgStatsInterval,
             [](const boost::shared_ptr<AccountServices>& owner, const boost::shared_ptr<Account>& holder)
             {
                 try
                 {
                     // The statistics object is built anew each round with an empty callback and
                     // serves both counts below.
                     const Stats stats(owner, holder, boost::function<void()>());
                     // The placeholders are numbered because the name is printed first but
                     // supplied second: a count of 12 for the user sample gives "[sample] likes
                     // count for last 24 hours: 12".
                     owner->log()->write(LogLevel::Debug,
                                         boost::format("[%2%] likes count for last 24 hours: %1%") %
                                             stats.countInterval(Stats::ActionLike, kStatsSpan) %
                                             holder->userName());
                     owner->log()->write(LogLevel::Debug,
                                         boost::format("[%2%] comments count for last 24 hours: %1%") %
                                             stats.countInterval(Stats::ActionComment, kStatsSpan) %
                                             holder->userName());
                 }
                 catch (...)
                 {
                     // The exception is logged here and goes no further, so control still reaches
                     // the call that books the next round.
                     owner->log()->write(LogLevel::Error, "AccountContext",
                                         boost::format("runDbgStatsTask unexpected: %1%") %
                                             boost::current_exception_diagnostic_information());
                 }
                 // A failed step does not end the chain.
                 runDbgStatsTask(owner, holder);
             });
}

} // namespace instagramcommunity
} // namespace velquor
