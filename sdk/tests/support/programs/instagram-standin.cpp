// The site stand-in as a program of its own, for trying the application by
// hand (scripts/try): the login routes, profile pages and their picture host
// on 127.0.0.1 over TLS, with demo accounts read from a JSON file and the
// pictures of their posts; a field of synthetic places around Berlin's centre
// for place search and area scans, publishing, and under "/try/" the map's
// tiles, the computer's position and the engine's settings documents. It
// writes the test CA and the connect-to map to files, logs every request it
// gets on stdout and runs until SIGTERM or SIGINT. With a sessions file, the
// logins of an earlier stand-in stay valid: a program's stored data works again.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInMedia.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit = velquor::testkit;

namespace
{

// Printed with exit status 2 when the command line is wrong. The kinds named here are the strings
// readAccount accepts, so a new kind has to be added in both places.
const char* const kUsage =
    "usage: instagram-standin --accounts FILE.json [--ca-out FILE] [--connect-to-out FILE]\n"
    "                         [--sessions FILE]\n"
    "  --accounts        demo accounts: [{\"name\", \"password\", \"kind\", \"code\", \"fullName\"}],\n"
    "                    kind plain | two-factor | checkpoint | checkpoint-two-factor\n"
    "  --ca-out          where the test CA's PEM certificate goes\n"
    "  --connect-to-out  where the connect-to map goes (host=127.0.0.1:port, comma separated)\n"
    "  --sessions        sessions honoured from the start (when the file exists) and written there at exit\n";

// One pale 256 x 256 map tile with a darker top and left edge.
const char kTile[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x01\x00\x00\x00\x01\x00"
    "\x08\x02\x00\x00\x00\xd3\x10\x3f\x31\x00\x00\x02\x0e\x49\x44\x41\x54\x78\xda\xed\xd3\x41\x0d\x00"
    "\x20\x0c\x04\xc1\xfa\xf7\x53\x0f\x28\x00\x03\x7d\xa3\xa1\x08\xc0\x41\x27\x99\x33\x70\xc9\xc6\x3a"
    "\x09\x63\xc5\x5b\xdd\x0d\x33\x09\x00\x01\x38\x02\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04"
    "\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20"
    "\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00"
    "\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00"
    "\x08\x00\x04\x00\x02\x00\x01\x80\x00\x10\x80\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40"
    "\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00"
    "\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00"
    "\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01"
    "\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x80\x00\xbc\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00"
    "\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00"
    "\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02"
    "\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10"
    "\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x08\x40\x00\x08\xc0\x11\x08\x00\x04\x00\x02\x00"
    "\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00"
    "\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00"
    "\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04"
    "\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x80\x00\x04\x80\x00\x40\x00\x20\x00"
    "\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01"
    "\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08"
    "\x00\x04\x00\x02\x00\x01\x80\x00\x40\x00\x20\x00\x10\x00\x08\x00\x04\x00\x02\x00\x01\x80\x00\x40"
    "\x00\x20\x00\x10\x00\x08\x00\x04\x00\x3f\x0d\x55\x4e\x80\x1e\xff\xf1\xe2\x02\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82";

// Where the places lie and the computer is.
constexpr double kLatitude = 52.5200;
// This pair feeds the place field, the offsets of the named places and both position documents, so
// changing it moves the map's places and the reported position together.
constexpr double kLongitude = 13.4050;

// Named places besides the field's numbered ones, for typing.
const char* const kNamedPlaces[] = {
    "Café Einstein",     "Café Kranzler",   "Caffè Nero",  "Cafeteria Mitte", "Kaffeehaus Sperling",
    "Café am Neuen See", "Café Anna Blume", "Café Fleury", "Café Liebling",   "Berlin Cathedral"};

// Lowers byte by byte for the name comparison in topSearch. In the C locale a program starts with,
// only ASCII letters change: "Café" and "café" come out equal, while the two bytes of a capital
// "É" stay as they are and do not match "é".
std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of a UTF-8 "é" are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The top search's places whose names hold the text: named ones first, then
// the field's, twenty at most.
kit::Reply topSearch(const kit::InstagramStandInPlaces& places, const kit::RecordedRequest& request)
{
    // A request without the parameter ends up with an empty needle, which add turns into an empty
    // list of places, not a list of all of them.
    const std::string needle = lower(kit::queryParameter(request.query(), "query").value_or(""));
    nlohmann::json found = nlohmann::json::array();
    const auto add = [&](const std::string& id, const std::string& name, const std::string& address,
                         double lat, double lng)
    {
        // Once twenty places are in, each later call returns here, so the order of the calls
        // decides who gets a slot. The needle is lowered already and may stand anywhere in the
        // name: "nero" finds "Caffè Nero".
        if (found.size() >= 20 || needle.empty() || lower(name).find(needle) == std::string::npos)
            return;
        // The position is the size before the insertion, so the first place gets 0. The id appears
        // as text and again as a number; stoll throws when an id does not start with a number, so
        // venue ids have to be numeric.
        found.push_back({{"position", found.size()},
                         {"place",
                          {{"title", name},
                           {"subtitle", address},
                           {"location",
                            {{"pk", id},
                             {"name", name},
                             {"address", address},
                             {"lat", lat},
                             {"lng", lng},
                             {"external_source", "facebook_places"},
                             {"facebook_places_id", std::stoll(id)}}}}}});
    };
    int n = 0;
    for (const char* name : kNamedPlaces)
    {
        ++n;
        // The number spreads the named places along a line to the north-west and makes their ids:
        // the first is 90001 at 52.522, 13.402, the tenth 900010 at 52.540, 13.375.
        add("9000" + std::to_string(n), name, "Unter den Linden " + std::to_string(n), kLatitude + 0.002 * n,
            kLongitude - 0.003 * n);
    }
    for (const kit::StandInVenue& venue : places.venues())
        add(venue.id, venue.name, venue.address, venue.lat, venue.lng);
    return kit::InstagramStandIn::jsonReply(nlohmann::json{
        {"users", nlohmann::json::array()},
        {"places", found},
        {"hashtags", nlohmann::json::array()},
        {"status", "ok"}}.dump());
}

// A file that appears whole: a reader waiting for it never sees half of it.
void publish(const std::string& path, const std::string& content)
{
    // The partial file lies next to its target because rename cannot cross file systems. Within
    // one, it replaces an older file in a single step, so a reader finds either the old content or
    // the new.
    const std::string partial = path + ".partial";
    kit::writeFile(partial, content);
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Turns one entry of the accounts file into an account. Name and password are required, and at()
// throws when one is missing; code and kind may be left out. The caller's catch turns each of
// these exceptions into a message and exit status 1.
kit::StandInAccount readAccount(const nlohmann::json& entry)
{
    kit::StandInAccount account;
    account.userName = entry.at("name").get<std::string>();
    account.password = entry.at("password").get<std::string>();
    // Without a code in the entry, the account keeps the one a StandInAccount starts with.
    if (entry.contains("code"))
        account.code = entry.at("code").get<std::string>();
    // The kind sets two independent switches: "checkpoint-two-factor" passes both tests and gets
    // both, "two-factor" the first alone, and "plain", which is also the default, neither.
    const std::string kind = entry.value("kind", std::string("plain"));
    if (kind == "two-factor" || kind == "checkpoint-two-factor")
        account.twoFactor = true;
    // The else branch sees just the kinds without a checkpoint, so it has to let the two valid
    // ones among them pass before it calls a kind unknown.
    if (kind == "checkpoint" || kind == "checkpoint-two-factor")
        account.checkpoint = kit::CheckpointMode::Choices;
    else if (kind != "plain" && kind != "two-factor")
        throw std::runtime_error("account " + account.userName + ": unknown kind \"" + kind + "\"");
    // at() is content with an empty string, so emptiness needs a check of its own.
    if (account.userName.empty() || account.password.empty())
        throw std::runtime_error("every account needs a name and a password");
    return account;
}

// Prints the requests a server recorded since the last call.
void printNew(const char* host, kit::LoopbackServer& server, std::size_t& printed)
{
    // Works on a copy of the server's list and goes on from the caller's index, which it moves
    // forward. This relies on the list growing at its end, and each server needs an index of its
    // own.
    const std::vector<kit::RecordedRequest> requests = server.requests();
    for (; printed < requests.size(); ++printed)
    {
        // The time is that of the printing, not of the arrival; with the wait in main it can lag
        // by about a quarter of a second.
        const std::time_t now = std::time(nullptr);
        char stamp[16] = {};
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
        // endl flushes after each request, so the log can be followed while it goes to a pipe or a
        // file.
        std::cout << stamp << ' ' << host << ' ' << requests[printed].method << ' '
                  << requests[printed].target << std::endl;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    // Arguments are taken in pairs of option and value. The bound i + 1 < argc keeps a last option
    // without a value from reading past the end, and of a repeated option the last value counts.
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    // The program name plus whole pairs makes an odd count: "--accounts a.json" gives argc 3. An
    // even count means that an option lacks its value.
    if (argc % 2 == 0 || !options.count("--accounts"))
    {
        std::cerr << kUsage;
        return 2;
    }
    for (const auto& option : options)
        if (option.first != "--accounts" && option.first != "--ca-out" &&
            option.first != "--connect-to-out" && option.first != "--sessions")
        {
            std::cerr << "unknown option " << option.first << "\n" << kUsage;
            return 2;
        }

    // Blocked before any server thread starts, so that only sigtimedwait below sees them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // The order matters: the parts below take a reference to site, and media takes one to
    // profiles. Locals are destroyed in reverse, so each part goes before what it refers to.
    kit::InstagramStandIn site;
    kit::InstagramStandInLogin login{site};
    kit::InstagramStandInProfiles profiles{site};
    kit::InstagramStandInPlaces places{site, kLatitude, kLongitude, 3000, 400};
    kit::InstagramStandInPublishing publishing{site};
    // The pictures the post lists point at, for the phone preview.
    kit::InstagramStandInMedia media{profiles};
    const kit::RouteOptions open{false, false};
    site.route(
        "GET", "/web/search/topsearch/",
        [&places](kit::StandInExchange& exchange) { return topSearch(places, exchange.request()); }, open);
    site.route(
        "GET", "/try/tiles/*",
        [](kit::StandInExchange&) {
            // Every tile path gets the same picture. The length is passed because the data holds
            // zero bytes, at the first of which a plain C string would end; the 1 taken off is the
            // NUL the compiler appends to the literal.
            return kit::Reply::withBody(std::string(kTile, sizeof kTile - 1))
                .header("Content-Type", "image/png");
        },
        open);
    // Nominatim's answer to a place-name lookup on the map: nothing found.
    site.route(
        "GET", "/search*", [](kit::StandInExchange&) { return kit::InstagramStandIn::jsonReply("[]"); },
        open);
    // to_string writes six decimals, so this reads "52.520000,13.405000". The handler below
    // captures a copy.
    const std::string position = std::to_string(kLatitude) + "," + std::to_string(kLongitude);
    site.route(
        "GET", "/try/ipinfo.json",
        [position](kit::StandInExchange&)
        { return kit::InstagramStandIn::jsonReply(R"({"loc":")" + position + R"("})"); },
        open);
    site.route(
        "GET", "/try/geo.json",
        [](kit::StandInExchange&)
        {
            // The same position as above, but as two JSON numbers inside data.geo instead of one
            // string.
            return kit::InstagramStandIn::jsonReply(
                nlohmann::json{{"data", {{"geo", {{"latitude", kLatitude}, {"longitude", kLongitude}}}}}}
                    .dump());
        },
        open);
    // The engine's settings documents: empty, so loading takes its defaults
    // at once instead of retrying for a minute.
    site.route(
        "GET", "/try/settings*", [](kit::StandInExchange&) { return kit::InstagramStandIn::jsonReply("{}"); },
        open);
    // Everything that depends on the user's files happens in this block, so that an unreadable,
    // malformed or incomplete one ends the program with one message and status 1 before it reports
    // that it is listening.
    try
    {
        const nlohmann::json accounts = nlohmann::json::parse(kit::readFile(options["--accounts"]));
        if (!accounts.is_array() || accounts.empty())
            throw std::runtime_error("the accounts file holds no list of accounts");
        for (const nlohmann::json& entry : accounts)
        {
            const kit::StandInAccount account = readAccount(entry);
            // The account goes in first, because the profile below starts from the user that site
            // then knows under this name.
            login.addAccount(account);
            kit::StandInProfile profile;
            profile.user = *site.user(account.userName);
            profile.user.fullName = entry.value("fullName", account.userName);
            profile.user.posts = 12;
            profile.user.followers = 340;
            profile.user.following = 180;
            profile.biography = "A demo account of the site stand-in.";
            profiles.addProfile(profile);
        }
        // A sessions file that does not exist yet is normal on a first run and is skipped. One
        // that exists has to parse and to hold all four fields in each entry, the same four that
        // are written at exit.
        if (options.count("--sessions") && std::ifstream(options["--sessions"]))
            for (const nlohmann::json& entry : nlohmann::json::parse(kit::readFile(options["--sessions"])))
                site.restoreSession(
                    {entry.at("id").get<std::string>(), entry.at("userName").get<std::string>(),
                     entry.at("userId").get<std::string>(), entry.at("csrfToken").get<std::string>()});
        // The certificates lie in a temporary folder that goes away at exit, so the client gets a
        // copy at a path of the caller's choice.
        if (options.count("--ca-out"))
            publish(options["--ca-out"], kit::readFile(kit::TestCertificates::instance().caFile()));
        // Written last, after accounts, sessions and the CA file: a script that waits for this
        // file finds the rest in place. It holds one line with two entries, the site's host and
        // the picture host, each with its own port.
        if (options.count("--connect-to-out"))
            publish(options["--connect-to-out"], kit::InstagramStandIn::host() + "=" + site.connectTo() +
                                                     "," + kit::InstagramStandInProfiles::pictureHost() +
                                                     "=" + profiles.pictureConnectTo() + "\n");
    }
    catch (const std::exception& e)
    {
        std::cerr << "instagram-standin: " << e.what() << "\n";
        return 1;
    }
    std::cout << "listening on " << site.connectTo() << " as " << kit::InstagramStandIn::host() << "\n"
              << "listening on " << profiles.pictureConnectTo() << " as "
              << kit::InstagramStandInProfiles::pictureHost() << std::endl;

    std::size_t sitePrinted = 0, picturesPrinted = 0;
    const timespec pause{0, 250 * 1000 * 1000};
    int stop = -1;
    while (stop < 0)
    {
        // Returns the signal's number, or -1 when the quarter second passes without one, which
        // keeps the loop going. A signal that came during the setup is still pending and ends the
        // loop on the first pass.
        stop = sigtimedwait(&stops, nullptr, &pause);
        // Printing follows the wait even when a signal ended it, so the requests since the last
        // round still reach the log.
        printNew(kit::InstagramStandIn::host().c_str(), site.server(), sitePrinted);
        printNew(kit::InstagramStandInProfiles::pictureHost().c_str(), profiles.pictures(), picturesPrinted);
    }
    // Reached after a normal stop alone: the error return above leaves an existing sessions file
    // as it was.
    if (options.count("--sessions"))
    {
        nlohmann::json sessions = nlohmann::json::array();
        for (const kit::StandInSession& session : site.sessions())
            sessions.push_back({{"id", session.id},
                                {"userName", session.userName},
                                {"userId", session.userId},
                                {"csrfToken", session.csrfToken}});
        try
        {
            // publish swaps the file in whole, so a failed write leaves the earlier sessions file
            // in place and is reported through status 1.
            publish(options["--sessions"], sessions.dump(1) + "\n");
        }
        catch (const std::exception& e)
        {
            std::cerr << "instagram-standin: " << e.what() << "\n";
            return 1;
        }
    }
    std::cout << "stopped" << std::endl;
    return 0;
}
