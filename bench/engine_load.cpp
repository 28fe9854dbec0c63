// Command-line driver for engine_load_vs_sqlite3.sh: the staged loading of a
// Core over an existing data folder and database, or its media-cache
// cleanup alone. Instagram is a closed loopback port, so each account's
// refresh fails at once; no settings addresses are set. After a load it
// prints what it holds, "accounts N searches N actiontasks N actions N", so
// the script can check that the work it times was done.
//   engine_load load <context.db> <data folder>
//   engine_load cleanup <context.db> <data folder>
// Built as engine_load_trace, it takes the file its SQLite calls are
// recorded into first (support/SqliteTrace.h), for sqlite_replay:
//   engine_load_trace <trace> load|cleanup <context.db> <data folder>

#include <exception>
#include <future>
#include <iostream>
#include <string>

#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>

#include "actions/details/ActionsTaskImpl.h"
#include "support/LoopbackServices.h"
#ifdef ENGINE_LOAD_TRACE
#include "support/SqliteTrace.h"
#endif

using velquor::instagramcommunity::Core;
using velquor::instagramcommunity::CoreLoadingState;

namespace
{

int run(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "load" && mode != "cleanup")
    {
        std::cerr << "usage: engine_load load|cleanup <context.db> <data folder>\n";
        return 2;
    }
    try
    {
        velquor::instagramcommunity::CoreOptions options;
        options.site = velquor::instagram::SiteAddress::forHost("instagram.test", "www.instagram.test");
        const auto log = velquor::Log::create(std::string());
        const boost::shared_ptr<Core> core =
            Core::create(log, argv[2], argv[3], bench::loopbackServices(options));
        core->getHttpContext().connectionSettings()->connectTo["www.instagram.test"] = "127.0.0.1:1";
        bool finished = true;
        if (mode == "load")
        {
            std::promise<CoreLoadingState> end;
            core->load(
                [&end](unsigned, CoreLoadingState state)
                {
                    if (state == CoreLoadingState::Finished || state == CoreLoadingState::Failed)
                        end.set_value(state);
                });
            finished = end.get_future().get() == CoreLoadingState::Finished;
            std::size_t searches = 0, tasks = 0, actions = 0;
            const auto accounts = core->accounts();
            for (const auto& account : accounts)
            {
                searches += core->searchTasks(account).size();
                for (const auto& task : core->actionTasks(account))
                {
                    ++tasks;
                    if (const auto impl =
                            boost::dynamic_pointer_cast<velquor::instagramcommunity::ActionsTaskImpl>(task))
                        actions += impl->actions().size();
                }
            }
            std::cout << "accounts " << accounts.size() << " searches " << searches << " actiontasks "
                      << tasks << " actions " << actions << "\n";
        }
        else
        {
            core->cleanupCache(velquor::instagramcommunity::OnLoadingProgress());
        }
        core->dispose();
        if (!finished)
        {
            std::cerr << "engine_load: the run failed\n";
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "engine_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef ENGINE_LOAD_TRACE
    if (argc < 2)
    {
        std::cerr << "usage: engine_load_trace <trace> load|cleanup <context.db> <data folder>\n";
        return 2;
    }
    bench::startSqliteTrace();
    const int status = run(argc - 1, argv + 1);
    if (!bench::stopSqliteTrace(argv[1]))
    {
        std::cerr << "engine_load_trace: cannot write " << argv[1] << "\n";
        return 1;
    }
    return status;
#else
    return run(argc, argv);
#endif
}
