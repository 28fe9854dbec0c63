#pragma once

// Synthetic accounts and the tiny models the classifier tests train on them
// at test time with OpenCV's ml module: nothing trained is kept in the tree.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
namespace testkit
{
class LoopbackServer;
}

namespace instagramml
{
namespace test
{

struct SyntheticAccount
{
    instagram::UserDescription user;
    std::vector<instagram::InstagramElementDescription> posts;
    int label = 0; // 0 or 1, what the trained model should tell
};

// Seeded accounts: Latin, Cyrillic and emoji texts, empty fields, up to 20
// posts. Gender follows the first name, interest the follower count.
std::vector<SyntheticAccount> syntheticAccounts(std::uint32_t seed, int count,
                                                instagramcommunity::TargetVariable target);

// The first-name table the gender accounts use, with CRLF line ends.
std::string nameTable();

enum class Storage
{
    xml,
    yaml
};

// Trains the target's models on seeded accounts (PCA with 16 components,
// linear C_SVC, labels 0/1) and writes them into folder; returns the
// settings map the factory takes (key to path).
std::map<std::string, std::string> trainModels(instagramcommunity::TargetVariable target,
                                               const std::string& folder, Storage storage);

// Trains the gender (YAML) and interest (XML) models into folder and serves
// them on server under the names the engine asks for, with the list that
// names them; returns the list's address.
std::string serveTrainedModels(testkit::LoopbackServer& server, const std::string& folder);

// A PCA file of the given shape (rows components of cols features) with
// seeded values and a zero mean, for the hand-written machines.
void writePca(const std::string& path, int rows, int cols, std::uint32_t seed);

// The hand-written machine in the old layout (linear, 3 inputs, labels -1
// and 1), XML or YAML, beside the tests.
std::string legacySvm(Storage storage);

} // namespace test
} // namespace instagramml
} // namespace velquor
