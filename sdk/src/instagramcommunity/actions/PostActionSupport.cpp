#include "actions/details/PostActionSupport.h"

#include <cctype>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/records/FollowPredicates.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/json/JsmpParseJsonResponse.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

namespace
{

bool digitsOnly(const std::string& text, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

} // namespace

bool knownTrue(const boost::optional<bool>& value)
{
    return value && *value;
}

bool isNumericId(const std::string& id)
{
    return digitsOnly(id, 0, id.size());
}

bool isMediaId(const std::string& id)
{
    const std::size_t underscore = id.find('_');
    if (underscore == std::string::npos)
        return digitsOnly(id, 0, id.size());
    return digitsOnly(id, 0, underscore) && digitsOnly(id, underscore + 1, id.size());
}

std::string exceptionMessage()
{
    try
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return boost::current_exception_diagnostic_information(true);
    }
}

std::string loggedBody(const std::string& body)
{
    return redactTokens(quoteForLog(body));
}

Report wrapCallback(const boost::shared_ptr<InstagramAction>& action,
                    const InstagramAction::Callback& callback)
{
    return [action, callback](const ActionResult& result)
    {
        if (!callback)
            return;
        try
        {
            callback(action, result);
        }
        catch (...)
        {
            action->log(LogLevel::Error, "Unexpected exception in callback: " +
                                             boost::current_exception_diagnostic_information(true));
        }
    };
}

void registerActionEvent(const boost::shared_ptr<ActionServices>& core,
                         const boost::shared_ptr<Account>& account, const std::string& label)
{
    const boost::shared_ptr<AccountContext> context = core->accountContext(account).lock();
    if (context && context->timingEvents())
        context->timingEvents()->registerEvent(label);
}

boost::optional<std::string> RecordMembers::value(const std::string& path) const
{
    const auto found = values.find(path);
    return found == values.end() ? boost::optional<std::string>() : found->second;
}

boost::optional<std::string> RecordMembers::object(const std::string& path) const
{
    const auto found = objects.find(path);
    return found == objects.end() ? boost::optional<std::string>() : found->second;
}

RecordMembers readRecordMembers(const std::string& json)
{
    RecordMembers members;
    jsmn::ParseJsonResponse parser(
        [&members](const std::string& path, const jsmn::JsonValue& value)
        { members.values.emplace(boost::algorithm::to_lower_copy(path), value.text); },
        [&members, &json](const std::string& path, int start, int end)
        {
            if (start >= 0 && end >= start && static_cast<std::size_t>(end) <= json.size())
                members.objects.emplace(
                    boost::algorithm::to_lower_copy(path),
                    json.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        });
    try
    {
        parser.parse(json);
    }
    catch (...)
    {
        // What was read before the fault stands; the callers judge it.
    }
    return members;
}

RefreshSettings postPageRefresh()
{
    RefreshSettings settings;
    settings.userPage = 1;
    settings.postPage = 1;
    return settings;
}

boost::optional<ActionResult> judgeReload(InstagramAction& action, const boost::shared_ptr<Photo>& post,
                                          const RefreshResult& refresh)
{
    const boost::system::error_code& error = refresh.response.error;
    if (error && isHttpNotFound(error))
    {
        action.log(LogLevel::Error, "post not found (404)");
        return ActionResult(post, ActionResultNotDone, make_error_code(error::general::action_skipped));
    }
    // The media id goes into the request path: one that is not a media id
    // is treated as a post that could not be read.
    if (error || !isMediaId(post->id()))
    {
        action.log(LogLevel::Error, (boost::format("can't load post: %1%") % error).str());
        return ActionResult(post, ActionResultError, error);
    }
    return boost::none;
}

void sendActionPost(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account,
                    const boost::shared_ptr<PostRun>& run, const std::string& path,
                    const std::string& referer, const std::string& body,
                    const boost::function<void()>& resume)
{
    http::HttpCookies cookies = account->cookies();
    http::MergeCookies(cookies, run->refresh.response.cookies);
    run->request = prepareAjaxPostRequest(core->options().site.origin + path, cookies, referer, body);
    run->performer = ICHttpRequestPerform::create(core, account);
    run->sender =
        core->debugMode() ? ICHttpRequestPerformActionDebug::create(core, run->performer) : run->performer;
    run->sender->perform(run->request,
                         [run, resume](const http::HttpSimpleResponse& reply)
                         {
                             run->reply = reply;
                             resume();
                         });
}

void readStatus(InstagramAction& action, PostRun& run)
{
    try
    {
        instagram::parseStatusJson(run.reply.content, run.status);
    }
    catch (...)
    {
        action.log(LogLevel::Error,
                   (boost::format("can't parse response: %1%, content: %2%") %
                    boost::current_exception_diagnostic_information(true) % loggedBody(run.reply.content))
                       .str());
    }
}

boost::optional<ActionResult> judgeReply(InstagramAction& action, const boost::shared_ptr<Photo>& post,
                                         const PostRun& run, bool privateSkip)
{
    if (run.reply.error)
    {
        action.log(LogLevel::Error, (boost::format("Failed, code: %1%, response: %2%") % run.reply.error %
                                     loggedBody(run.reply.content))
                                        .str());
        if (privateSkip && guaranteedImpossibleToInteractWithPost(post))
            return ActionResult(post, ActionResultNotDone, make_error_code(error::general::action_skipped));
        ActionResult result(post, ActionResultError, run.reply.error);
        result.description = run.status;
        return result;
    }
    if (!run.status.ok || !*run.status.ok)
    {
        action.log(LogLevel::Error, "Failed, response: " + loggedBody(run.reply.content));
        ActionResult result(post, ActionResultError, make_error_code(error::general::unexpected));
        result.description = run.status;
        return result;
    }
    return boost::none;
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
