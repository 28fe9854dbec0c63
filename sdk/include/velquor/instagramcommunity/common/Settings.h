/*
 * Carries configuration from the application to the engine as plain stored values. The application
 * writes through the setters of the concrete class, while the engine's constructor takes the
 * read-only base, which declares no setters. A getter and its setter share one name, so passing an
 * argument is what turns a read into a write.
 */
#pragma once

// The start-up settings the application fills before the engine exists and
// hands to the engine façade. Strings are UTF-8.

#include <string>
#include <vector>

namespace velquor
{
namespace instagramcommunity
{

class SettingsBase
{
public:
    virtual std::string dbFile() const = 0;
    virtual std::string tempPath() const = 0;
    virtual std::string logName() const = 0;
    // Returned by value, so two calls yield two separate vectors; take begin() and end() from one
    // stored copy, not from two calls.
    virtual std::vector<std::string> internalSettingsUrl() const = 0;
    virtual std::vector<std::string> restrictionSettingsUrl() const = 0;
    virtual std::string version() const = 0;
    virtual std::string settingsFileForClassificatorsUrl() const = 0;
    virtual bool disableActivityFeed() const = 0;
    virtual ~SettingsBase() = default;
};

// Each setter returns the object so that calls chain.
class Settings : public SettingsBase
{
public:
    std::vector<std::string> internalSettingsUrl() const override { return internalSettingsUrl_; }
    // The result is an lvalue reference, so a chain begun on a temporary Settings must be used or
    // copied within the same full expression.
    Settings& internalSettingsUrl(const std::vector<std::string>& urls);
    std::vector<std::string> restrictionSettingsUrl() const override { return restrictionSettingsUrl_; }
    Settings& restrictionSettingsUrl(const std::vector<std::string>& urls);
    std::string tempPath() const override { return tempPath_; }
    Settings& tempPath(const std::string& path);
    std::string logName() const override { return logName_; }
    Settings& logName(const std::string& name);
    std::string dbFile() const override { return dbFile_; }
    Settings& dbFile(const std::string& path);
    std::string version() const override { return version_; }
    Settings& version(const std::string& text);
    std::string settingsFileForClassificatorsUrl() const override
    {
        return settingsFileForClassificatorsUrl_;
    }
    Settings& settingsFileForClassificatorsUrl(const std::string& url);
    bool disableActivityFeed() const override { return disableActivityFeed_; }
    Settings& disableActivityFeed(bool value);

private:
    std::vector<std::string> internalSettingsUrl_;
    std::vector<std::string> restrictionSettingsUrl_;
    // Stays empty until set; an empty folder or log name means the engine log gets no file.
    std::string tempPath_;
    std::string logName_;
    std::string dbFile_;
    std::string version_;
    std::string settingsFileForClassificatorsUrl_;
    // Needs the initializer because a plain bool, unlike the strings and vectors, has no default
    // value of its own.
    bool disableActivityFeed_ = false;
};

} // namespace instagramcommunity
} // namespace velquor
