// The site stand-in as a program of its own, for trying the application by
// hand (scripts/try): the login routes, profile pages and their picture host
// on 127.0.0.1 over TLS, with demo accounts read from a JSON file. It writes
// the test CA and the connect-to map to files, logs every request it gets on
// stdout and runs until SIGTERM or SIGINT.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInProfiles.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit = velquor::testkit;

namespace
{

const char* const kUsage =
    "usage: instagram-standin --accounts FILE.json [--ca-out FILE] [--connect-to-out FILE]\n"
    "  --accounts        demo accounts: [{\"name\", \"password\", \"kind\", \"code\", \"fullName\"}],\n"
    "                    kind plain | two-factor | checkpoint | checkpoint-two-factor\n"
    "  --ca-out          where the test CA's PEM certificate goes\n"
    "  --connect-to-out  where the connect-to map goes (host=127.0.0.1:port, comma separated)\n";

// A file that appears whole: a reader waiting for it never sees half of it.
void publish(const std::string& path, const std::string& content)
{
    const std::string partial = path + ".partial";
    kit::writeFile(partial, content);
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path);
}

kit::StandInAccount readAccount(const nlohmann::json& entry)
{
    kit::StandInAccount account;
    account.userName = entry.at("name").get<std::string>();
    account.password = entry.at("password").get<std::string>();
    if (entry.contains("code"))
        account.code = entry.at("code").get<std::string>();
    const std::string kind = entry.value("kind", std::string("plain"));
    if (kind == "two-factor" || kind == "checkpoint-two-factor")
        account.twoFactor = true;
    if (kind == "checkpoint" || kind == "checkpoint-two-factor")
        account.checkpoint = kit::CheckpointMode::Choices;
    else if (kind != "plain" && kind != "two-factor")
        throw std::runtime_error("account " + account.userName + ": unknown kind \"" + kind + "\"");
    if (account.userName.empty() || account.password.empty())
        throw std::runtime_error("every account needs a name and a password");
    return account;
}

// Prints the requests a server recorded since the last call.
void printNew(const char* host, kit::LoopbackServer& server, std::size_t& printed)
{
    const std::vector<kit::RecordedRequest> requests = server.requests();
    for (; printed < requests.size(); ++printed)
    {
        const std::time_t now = std::time(nullptr);
        char stamp[16] = {};
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
        std::cout << stamp << ' ' << host << ' ' << requests[printed].method << ' '
                  << requests[printed].target << std::endl;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    if (argc % 2 == 0 || !options.count("--accounts"))
    {
        std::cerr << kUsage;
        return 2;
    }
    for (const auto& option : options)
        if (option.first != "--accounts" && option.first != "--ca-out" && option.first != "--connect-to-out")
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

    kit::InstagramStandIn site;
    kit::InstagramStandInLogin login{site};
    kit::InstagramStandInProfiles profiles{site};
    try
    {
        const nlohmann::json accounts = nlohmann::json::parse(kit::readFile(options["--accounts"]));
        if (!accounts.is_array() || accounts.empty())
            throw std::runtime_error("the accounts file holds no list of accounts");
        for (const nlohmann::json& entry : accounts)
        {
            const kit::StandInAccount account = readAccount(entry);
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
        if (options.count("--ca-out"))
            publish(options["--ca-out"], kit::readFile(kit::TestCertificates::instance().caFile()));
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
        stop = sigtimedwait(&stops, nullptr, &pause);
        printNew(kit::InstagramStandIn::host().c_str(), site.server(), sitePrinted);
        printNew(kit::InstagramStandInProfiles::pictureHost().c_str(), profiles.pictures(), picturesPrinted);
    }
    std::cout << "stopped" << std::endl;
    return 0;
}
