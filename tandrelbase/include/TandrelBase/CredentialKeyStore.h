#pragma once

// Where the key that protects stored credentials lives: never in the
// settings file, but in the desktop's Secret Service (org.freedesktop.secrets)
// when one answers, else in a file of mode 0600 in the config folder.

#include <memory>
#include <string>

#include <QString>

class QDBusConnection;

namespace TandrelBase
{

class CredentialKeyStore
{
public:
    enum class Status
    {
        Found,
        Missing,
        // The store exists but would not answer (locked, refused, unreadable):
        // a new key would orphan the stored credentials, so none is made.
        Failed
    };

    struct Lookup
    {
        Status status = Status::Missing;
        std::string key;
    };

    // The Secret Service on the session bus, else the file beside the
    // application's settings.
    static std::shared_ptr<CredentialKeyStore> create();
    // The Secret Service on that bus with a default collection; null when
    // none answers.
    static std::shared_ptr<CredentialKeyStore> secretService(const QDBusConnection& bus,
                                                             const QString& application);
    static std::shared_ptr<CredentialKeyStore> file(const QString& path);
    // The Secret Service when given, with the file as the place a key may
    // already be kept.
    static std::shared_ptr<CredentialKeyStore> preferring(std::shared_ptr<CredentialKeyStore> secretService,
                                                          std::shared_ptr<CredentialKeyStore> file);
    // "<config folder>/<organization>/<application>.accountsKey".
    static QString defaultFilePath();

    virtual ~CredentialKeyStore();

    virtual Lookup read() = 0;
    virtual bool write(const std::string& key) = 0;
    // "secret-service" or "file".
    virtual QString kind() const = 0;
};

} // namespace TandrelBase
