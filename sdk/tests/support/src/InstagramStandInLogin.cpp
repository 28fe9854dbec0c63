// The login routes of the site stand-in: the login page's data, the login
// form, the two-factor code and its resend, the checkpoint page with its
// choice and code posts, and the logout. Form bodies are decoded as the site
// decodes them, so a client's encoding faults show as wrong values.

#include <velquor/testkit/InstagramStandInLogin.h>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>

namespace velquor::testkit
{
namespace
{

using OrderedJson = nlohmann::ordered_json;
using Form = std::map<std::string, std::string>;

// Returns 0 to 15, or -1 for a character that is not a hex digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte; a "%"
// without two hex digits fails the whole form.
std::optional<std::string> formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%')
        {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 fails it.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%4a" gives 4 * 16 + 10 = 74, the letter J.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

// Splits at "&" and "=" before decoding, so an encoded "%26" or "%3D" inside a password stays part
// of the value. Returns nullopt if any piece is malformed; an empty body is a valid form without
// fields.
std::optional<Form> decodeForm(const std::string& body)
{
    Form form;
    std::size_t start = 0;
    // The end position itself is allowed, so an empty body or one ending in "&" yields one last
    // empty piece, which is skipped.
    while (start <= body.size())
    {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string_view piece(body.data() + start, end - start);
        if (!piece.empty())
        {
            // The first "=" divides the piece, so "a=b=c" gives the value "b=c". A piece without
            // one fails the form.
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos)
                return std::nullopt;
            const auto name = formDecode(piece.substr(0, equals));
            const auto value = formDecode(piece.substr(equals + 1));
            if (!name || !value)
                return std::nullopt;
            // A repeated name keeps its last value.
            form[*name] = *value;
        }
        start = end + 1;
    }
    return form;
}

// A missing field reads the same as an empty one; where the difference matters, ask the form
// itself, as challengePost() does for "choice".
std::string field(const Form& form, const std::string& name)
{
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

Reply failJson(const std::string& message, unsigned status = 400)
{
    return InstagramStandIn::jsonReply(OrderedJson{{"message", message}, {"status", "fail"}}.dump(), status);
}

Reply htmlReply(std::string page)
{
    return Reply::withBody(std::move(page)).header("Content-Type", "text/html; charset=utf-8");
}

} // namespace

// Holds the accounts and answers the login routes. A login passes up to three gates in order: the
// password, the checkpoint and the two-factor code; accepted() then begins the session. The form
// handlers decode the body first and take the mutex afterwards. The helpers that return an Account
// pointer, and twoFactorDemand(), expect the caller to hold it, since the pointers lead into the
// map.
struct InstagramStandInLogin::State
{
    struct Account
    {
        StandInAccount data;
        // Makes the account's challenge path; set once in addAccount().
        std::string nonce;
        bool verified = false; // the checkpoint was passed
    };

    explicit State(InstagramStandIn& site) : site(site) {}

    InstagramStandIn& site;
    mutable std::mutex mutex;
    std::map<std::string, Account> accounts;
    // Two-factor identifier to user name, while the code is awaited.
    std::map<std::string, std::string> pendingTwoFactor;
    // Counts resend requests that named a login awaiting its code, not refused ones.
    std::size_t resends = 0;
    // Number of two-factor demands so far, used to make their identifiers.
    std::size_t issued = 0;

    // An account with id "42" and nonce "n1x42" has the path "/challenge/42/n1x42/".
    std::string path(const Account& account) const
    {
        return "/challenge/" + account.data.id + "/" + account.nonce + "/";
    }

    Account* byName(const std::string& userName)
    {
        const auto it = accounts.find(userName);
        return it == accounts.end() ? nullptr : &it->second;
    }

    // Compares whole paths, so a wrong nonce or a missing last slash finds nothing.
    Account* byChallengePath(const std::string& requestPath)
    {
        for (auto& entry : accounts)
            if (path(entry.second) == requestPath)
                return &entry.second;
        return nullptr;
    }

    // The account whose two-factor code the form's identifier and name await.
    Account* awaitingCode(const Form& form)
    {
        // The identifier alone is not enough: the form must also carry the user name it was issued
        // for. A form without an identifier finds nothing, since the issued ones start with "tf".
        const auto pending = pendingTwoFactor.find(field(form, "identifier"));
        Account* account = pending == pendingTwoFactor.end() ? nullptr : byName(pending->second);
        return account && field(form, "username") == account->data.userName ? account : nullptr;
    }

    OrderedJson twoFactorInfo(const Account& account, const std::string& identifier) const
    {
        return OrderedJson{{"username", account.data.userName},
                           {"obfuscated_phone_number", account.data.phoneMask},
                           {"two_factor_identifier", identifier}};
    }

    // The browser's id cookie, set once like the site does.
    static Reply& withMid(Reply& reply, const RecordedRequest& request)
    {
        // A request that already carries the cookie gets no new one, so the id a browser was given
        // stays the same.
        if (request.cookie("mid").empty())
            reply.header("Set-Cookie", "mid=Y2stand-in-mid; Max-Age=630720000; Path=/; Secure");
        return reply;
    }

    // Begins the session before building the reply. Both login() and twoFactorCode() end here, and
    // both call it with the mutex held.
    Reply accepted(StandInExchange& exchange, const Account& account)
    {
        exchange.beginSession(account.data.userName);
        Reply reply = InstagramStandIn::jsonReply(OrderedJson{
            {"authenticated", true},
            {"user", true},
            {"userId", account.data.id},
            {"oneTapPrompt", true},
            {"status", "ok"}}.dump());
        return withMid(reply, exchange.request());
    }

    Reply loginData(StandInExchange& exchange)
    {
        // The whole query must be "__a=1"; a further parameter brings the HTML page instead of the
        // JSON.
        if (exchange.request().query() != "__a=1")
            return htmlReply("<html><body>login</body></html>");
        Reply reply = InstagramStandIn::jsonReply(
            OrderedJson{{"config", {{"csrf_token", exchange.csrfToken()}, {"viewer", nullptr}}},
                        {"rollout_hash", site.rolloutHash()},
                        {"entry_data", {{"LoginAndSignupPage", OrderedJson::array({OrderedJson::object()})}}}}
                .dump());
        return withMid(reply, exchange.request());
    }

    // An unknown name gives 400 with "user" false. A wrong password gives "user" true,
    // "authenticated" false and status "ok", so a client must read "authenticated" to notice it.
    Reply login(StandInExchange& exchange)
    {
        const auto form = decodeForm(exchange.request().body);
        if (!form)
            return failJson("malformed form body");
        std::lock_guard<std::mutex> lock(mutex);
        Account* account = byName(field(*form, "username"));
        if (!account)
            return InstagramStandIn::jsonReply(
                OrderedJson{{"message", "The username you entered doesn't belong to an account."},
                            {"user", false},
                            {"authenticated", false},
                            {"status", "fail"}}
                    .dump(),
                400);
        if (field(*form, "password") != account->data.password)
            return InstagramStandIn::jsonReply(
                OrderedJson{{"authenticated", false}, {"user", true}, {"status", "ok"}}.dump());
        // The site verifies an unusual login before it asks for the second factor.
        if (account->data.checkpoint != CheckpointMode::None && !account->verified)
        {
            // A URL set on the account is sent in place of the path, but the challenge routes
            // still answer only to the path itself.
            const std::string url =
                account->data.checkpointUrl.empty() ? path(*account) : account->data.checkpointUrl;
            return InstagramStandIn::jsonReply(OrderedJson{{"message", "checkpoint_required"},
                                                           {"checkpoint_url", url},
                                                           {"lock", false},
                                                           {"status", "fail"}}
                                                   .dump(),
                                               400);
        }
        // Reached with no checkpoint set or with one already passed. No session begins here; that
        // waits for twoFactorCode().
        if (account->data.twoFactor)
            return twoFactorDemand(*account);
        return accepted(exchange, *account);
    }

    // Called with the mutex held.
    Reply twoFactorDemand(const Account& account)
    {
        // The first demand for id "42" gives "tf142", the next "tf242". The earlier identifier
        // stays valid, because entries are added and not replaced.
        const std::string identifier = "tf" + std::to_string(++issued) + account.data.id;
        pendingTwoFactor[identifier] = account.data.userName;
        return InstagramStandIn::jsonReply(
            OrderedJson{{"message", ""},
                        {"two_factor_required", true},
                        {"two_factor_info", twoFactorInfo(account, identifier)},
                        {"status", "fail"}}
                .dump(),
            400);
    }

    Reply twoFactorCode(StandInExchange& exchange)
    {
        const auto form = decodeForm(exchange.request().body);
        if (!form)
            return failJson("malformed form body");
        std::lock_guard<std::mutex> lock(mutex);
        Account* account = awaitingCode(*form);
        if (!account)
            return failJson("Please try logging in again.");
        // A wrong code leaves the identifier pending, so the client can try again with the same
        // one.
        if (field(*form, "verificationCode") != account->data.code)
            return failJson("Please check the security code and try again.");
        // An identifier works for one successful login; using it again is told to log in anew.
        pendingTwoFactor.erase(field(*form, "identifier"));
        return accepted(exchange, *account);
    }

    Reply twoFactorResend(StandInExchange& exchange)
    {
        const auto form = decodeForm(exchange.request().body);
        if (!form)
            return failJson("malformed form body");
        std::lock_guard<std::mutex> lock(mutex);
        Account* account = awaitingCode(*form);
        if (!account)
            return failJson("Please try logging in again.");
        // The same identifier is sent back, so a resend neither ends the pending login nor starts
        // another.
        const std::string identifier = field(*form, "identifier");
        ++resends;
        return InstagramStandIn::jsonReply(OrderedJson{
            {"two_factor_required", true},
            {"two_factor_info", twoFactorInfo(*account, identifier)},
            {"status", "ok"}}.dump());
    }

    // What a client sees at the checkpoint URL depends on the account's mode: a redirect to the
    // login page, a page without choices, or the choice between phone and email.
    Reply challengePage(StandInExchange& exchange)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Account* account = byChallengePath(exchange.request().path());
        if (!account)
            return Reply::withBody("<html><body>not found</body></html>", 404);
        const CheckpointMode mode = account->data.checkpoint;
        if (mode == CheckpointMode::LandOnLoginOnce || mode == CheckpointMode::LandOnLoginAlways)
        {
            // In the Once mode this visit counts as passing the checkpoint, so the next login gets
            // past it. In the Always mode the flag stays as it was, and the login keeps asking for
            // the checkpoint.
            if (mode == CheckpointMode::LandOnLoginOnce)
                account->verified = true;
            return Reply::redirect(302, InstagramStandIn::url("/ACCOUNTS/LOGIN/"));
        }
        // NoChoices keeps this empty object, so the page loads but offers nothing to select.
        std::string entry = "{}";
        if (mode != CheckpointMode::NoChoices)
        {
            const OrderedJson values = OrderedJson::array(
                {{{"label", "Phone: " + account->data.phoneMask}, {"value", 0}},
                 {{"label", "Email: " + account->data.userName.substr(0, 1) + "***@instagram.test"},
                  {"value", 1}}});
            const OrderedJson content = OrderedJson::array(
                {{{"title", "We Detected An Unusual Login Attempt"},
                  {"fields", OrderedJson::array({{{"input_type", "choice"}, {"values", values}}})}}});
            entry = OrderedJson{{"Challenge",
                                 OrderedJson::array({{{"challengeType", "SelectVerificationMethodForm"},
                                                      {"extraData", {{"content", content}}}}})}}
                        .dump();
        }
        return htmlReply(site.sharedDataPage(exchange, entry));
    }

    // Takes both steps of the checkpoint on one path: first the choice of where to send the code,
    // then the code itself.
    Reply challengePost(StandInExchange& exchange)
    {
        const auto form = decodeForm(exchange.request().body);
        if (!form)
            return failJson("malformed form body");
        std::lock_guard<std::mutex> lock(mutex);
        Account* account = byChallengePath(exchange.request().path());
        if (!account)
            return failJson("This page could not be loaded.", 404);
        // A form with a "choice" is handled as the first step even if it also carries a code. The
        // choice is checked but not stored, so the code step does not depend on it.
        if (form->count("choice"))
        {
            const std::string choice = field(*form, "choice");
            if (choice != "0" && choice != "1")
                return failJson("Select a valid choice.");
            return InstagramStandIn::jsonReply(OrderedJson{{"status", "ok"}}.dump());
        }
        if (field(*form, "security_code") != account->data.code)
            return failJson("Please check the code we sent you and try again.");
        // Set before the two-factor demand, so a client that drops out there is not sent through
        // the checkpoint at its next login.
        account->verified = true;
        if (account->data.twoFactor)
            return twoFactorDemand(*account);
        const OrderedJson done{
            {"location", InstagramStandIn::url("/")}, {"type", "CHALLENGE_REDIRECTION"}, {"status", "ok"}};
        // Only the Choices mode logs the browser in here. In the other modes the client gets the
        // same redirect answer without a session and has to log in again, now past the checkpoint.
        if (account->data.checkpoint == CheckpointMode::Choices)
            exchange.beginSession(account->data.userName);
        return InstagramStandIn::jsonReply(done.dump());
    }

    Reply logout(StandInExchange& exchange)
    {
        const auto form = decodeForm(exchange.request().body);
        const std::string csrf = exchange.request().cookie("csrftoken");
        // An empty cookie is refused by itself, because a missing form field also reads as empty
        // and the two would match.
        if (!form || csrf.empty() || field(*form, "csrfmiddlewaretoken") != csrf)
            return failJson("CSRF token missing or incorrect", 403);
        exchange.endSession();
        return htmlReply("<html><body>logged out</body></html>");
    }
};

InstagramStandInLogin::InstagramStandInLogin(InstagramStandIn& site) : state_(std::make_shared<State>(site))
{
    // The handlers share ownership of the state, so the login routes keep working after this
    // object is destroyed. The state refers to the site, which must still exist whenever a handler
    // runs.
    const std::shared_ptr<State> state = state_;
    const RouteOptions open{false, true};
    // The start page as the core serves it, with the browser's id cookie.
    site.route(
        "GET", "/",
        [state](StandInExchange& exchange)
        {
            Reply reply = htmlReply(state->site.sharedDataPage(exchange));
            return State::withMid(reply, exchange.request());
        },
        open);
    site.route(
        "GET", "/accounts/login/", [state](StandInExchange& exchange) { return state->loginData(exchange); },
        open);
    // Target of the redirect from challengePage(). Unlike the lower-case path, it serves the HTML
    // page whatever the query is.
    site.route(
        "GET", "/ACCOUNTS/LOGIN/",
        [](StandInExchange&) { return htmlReply("<html><body>login</body></html>"); }, open);
    site.route(
        "POST", "/accounts/login/ajax/",
        [state](StandInExchange& exchange) { return state->login(exchange); }, open);
    site.route(
        "POST", "/accounts/login/ajax/two_factor/",
        [state](StandInExchange& exchange) { return state->twoFactorCode(exchange); }, open);
    site.route(
        "POST", "/accounts/send_two_factor_login_sms/",
        [state](StandInExchange& exchange) { return state->twoFactorResend(exchange); }, open);
    site.route(
        "GET", "/challenge/*", [state](StandInExchange& exchange) { return state->challengePage(exchange); },
        open);
    site.route(
        "POST", "/challenge/*", [state](StandInExchange& exchange) { return state->challengePost(exchange); },
        open);
    // The form field carries the CSRF check here.
    site.route(
        "POST", "/accounts/logout/", [state](StandInExchange& exchange) { return state->logout(exchange); },
        RouteOptions{false, false});
}

InstagramStandInLogin::~InstagramStandInLogin() = default;

// Adding a name again replaces its account: the checkpoint counts as not passed, and the challenge
// path may change with the new nonce.
void InstagramStandInLogin::addAccount(StandInAccount account)
{
    StandInUser user(account.userName, account.id);
    state_->site.addUser(user);
    // Without an id of its own the account takes the one the site holds for the user, so this must
    // follow addUser(). The challenge path and the "userId" of the login reply use it.
    if (account.id.empty())
        account.id = state_->site.user(account.userName)->id;
    std::lock_guard<std::mutex> lock(state_->mutex);
    State::Account entry;
    // Built before account is moved away below. The first account with id "42" gets "n1x42"; added
    // again while alone, it gets "n2x42", since the map then holds one entry.
    entry.nonce = "n" + std::to_string(state_->accounts.size() + 1) + "x" + account.id;
    entry.data = std::move(account);
    // The key is copied into the map before the assignment moves entry, so reading the name from
    // entry here works.
    state_->accounts[entry.data.userName] = std::move(entry);
}

// Returns an empty string for an unknown name. The path is given whatever the account's mode, and
// a checkpoint URL set on the account does not change it.
std::string InstagramStandInLogin::checkpointPath(const std::string& userName) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    const State::Account* account = state_->byName(userName);
    return account ? state_->path(*account) : std::string();
}

std::size_t InstagramStandInLogin::resends() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->resends;
}

} // namespace velquor::testkit
