/*
 * Keeps one credentials key, either as an item in the desktop's Secret Service, reached over
 * D-Bus, or in a private file. create() tries to open the service on the session bus: without it
 * the file store is used alone, with it the two are joined so that reads ask the service first and
 * writes go to the service. read() answers Found, Missing or Failed, and the last two are kept
 * apart so that a key that could not be fetched is not mistaken for one that does not exist. The
 * application and organization names form both the item's attributes and the file's path, so they
 * have to be set before create() runs.
 */
#include "TandrelBase/CredentialKeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include <Base/Logger.h>

#include "TandrelBase/LogChannel.h"

// The Secret Service's secret: (session, parameters, value, content type).
struct SecretServiceSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(SecretServiceSecret)

using SecretServiceAttributes = QMap<QString, QString>;
using SecretServiceSecrets = QMap<QDBusObjectPath, SecretServiceSecret>;
Q_DECLARE_METATYPE(SecretServiceSecrets)

QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret)
{
    argument.beginStructure();
    // The order of the fields is the wire format, D-Bus signature (oayays): object path, two byte
    // arrays, string. The reading operator below has to follow the same order.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

namespace TandrelBase
{

namespace
{

const char* const kSecretsService = "org.freedesktop.secrets";
const char* const kSecretsPath = "/org/freedesktop/secrets";
const char* const kServiceInterface = "org.freedesktop.Secret.Service";
const char* const kCollectionInterface = "org.freedesktop.Secret.Collection";
// In milliseconds, so ten seconds. The timeout belongs to a QDBusInterface object, which is why it
// is set again after each one is made.
const int kSecretServiceTimeout = 10000;

using KeyStoreLogger = Base::Logger<AppTandrelChannel, CredentialKeyStore>;

const KeyStoreLogger& keyStoreLog()
{
    static const KeyStoreLogger logger;
    return logger;
}

// A call's message may be let go on the bus's own thread. Marshalled here,
// it holds libdbus's copy of the value instead of one of the types
// registered below, which would then be destroyed there by our code.
template <class T> QVariant marshalled(const T& value)
{
    QDBusArgument argument;
    argument << value;
    return QVariant::fromValue(argument);
}

// Qt can only convert these types to and from D-Bus arguments once they are registered, so open()
// calls this before its first call to the service. The static makes repeated calls free.
void registerSecretTypes()
{
    static const bool registered = []
    {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<SecretServiceAttributes>();
        qDBusRegisterMetaType<SecretServiceSecrets>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The key as one item of the default collection. open() makes the instances, since a session and a
// collection must exist before read() or write() can work.
class SecretServiceKeyStore : public CredentialKeyStore
{
public:
    SecretServiceKeyStore(const QDBusConnection& bus, QDBusObjectPath session, QDBusObjectPath collection,
                          const QString& application)
        : bus_(bus), session_(std::move(session)),
          collection_(std::move(collection)), attributes_{{"application", application},
                                                          {"purpose", "accountsKey"}}
    {
    }

    // Opens a plain session (the bus is local) and finds the default
    // collection; false when either is missing.
    static std::shared_ptr<SecretServiceKeyStore> open(const QDBusConnection& bus, const QString& application)
    {
        registerSecretTypes();
        // The service name must already have an owner on the bus; otherwise the answer is null
        // before any call goes out. The connection is tested first because bus.interface() is null
        // without one.
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kSecretsService))
            return nullptr;
        QDBusInterface service(kSecretsService, kSecretsPath, kServiceInterface, bus);
        service.setTimeout(kSecretServiceTimeout);
        const QDBusMessage opened = service.call("OpenSession", QStringLiteral("plain"),
                                                 QVariant::fromValue(QDBusVariant(QString())));
        // OpenSession answers with two values, the algorithm's output and the session's path. A
        // plain session has no use for the output, so just the second is taken.
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
            return nullptr;
        const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
        const QDBusReply<QDBusObjectPath> alias = service.call("ReadAlias", QStringLiteral("default"));
        // The path "/" is how the service says that no collection carries the alias.
        if (!alias.isValid() || alias.value().path() == "/")
            return nullptr;
        return std::make_shared<SecretServiceKeyStore>(bus, session, alias.value(), application);
    }

    Lookup read() override
    {
        QDBusInterface service(kSecretsService, kSecretsPath, kServiceInterface, bus_);
        service.setTimeout(kSecretServiceTimeout);
        const QDBusMessage found = service.call("SearchItems", marshalled(attributes_));
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
            return failed("SearchItems", found.errorMessage());
        // SearchItems returns the matches as two lists, unlocked items first, then locked ones.
        const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
        const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
        // With both lists empty there is no key: Missing. With one locked item and no unlocked one
        // the key exists but cannot be read now: Failed, so the caller can tell the two apart.
        if (unlocked.isEmpty())
            return locked.isEmpty() ? Lookup{Status::Missing, {}}
                                    : failed("SearchItems", "the key is locked");
        // GetSecrets takes a list and answers with a map from item to secret. Just the first
        // unlocked item is asked for, so the map's first value is the one wanted.
        const QDBusMessage secrets =
            service.call("GetSecrets", QVariant::fromValue(QList<QDBusObjectPath>{unlocked.first()}),
                         QVariant::fromValue(session_));
        if (secrets.type() != QDBusMessage::ReplyMessage || secrets.arguments().isEmpty())
            return failed("GetSecrets", secrets.errorMessage());
        const auto values = qdbus_cast<SecretServiceSecrets>(secrets.arguments().at(0));
        if (values.isEmpty() || values.first().value.isEmpty())
            return failed("GetSecrets", "no value");
        return {Status::Found, values.first().value.toStdString()};
    }

    bool write(const std::string& key) override
    {
        QDBusInterface collection(kSecretsService, collection_.path(), kCollectionInterface, bus_);
        collection.setTimeout(kSecretServiceTimeout);
        QVariantMap properties;
        properties.insert("org.freedesktop.Secret.Item.Label",
                          QStringLiteral("%1 credentials key").arg(QCoreApplication::applicationName()));
        // The same attributes read() searches by; if the two differed, a stored key would not be
        // found again. The label above is just the name shown to people.
        properties.insert("org.freedesktop.Secret.Item.Attributes", marshalled(attributes_));
        // The secret names the session it is encoded for. A plain session needs no parameters, so
        // they stay empty and the value is the key's own bytes.
        SecretServiceSecret secret{session_, QByteArray(), QByteArray::fromStdString(key),
                                   QStringLiteral("text/plain")};
        // The final true asks the service to replace an item with equal attributes, so writing
        // again does not pile up several keys.
        const QDBusMessage created = collection.call("CreateItem", properties, marshalled(secret), true);
        if (created.type() != QDBusMessage::ReplyMessage || created.arguments().size() != 2 ||
            qvariant_cast<QDBusObjectPath>(created.arguments().at(0)).path() == "/")
        {
            // A prompt (a locked collection) is left unanswered: no key this run.
            failed("CreateItem", created.errorMessage());
            return false;
        }
        return true;
    }

    QString kind() const override { return QStringLiteral("secret-service"); }

private:
    // Returns a Lookup so that read() can return it directly; write() drops the result and reports
    // false. The log gets the call and the error text, not the key.
    static Lookup failed(const char* call, const QString& error)
    {
        keyStoreLog().write(QStringLiteral("Secret Service %1 failed: %2").arg(call, error),
                            Base::Log::ErrorLevel);
        return {Status::Failed, {}};
    }

    // A QDBusConnection is a shared handle: this copy stays on the connection the session was
    // opened on, and the session is valid only there.
    QDBusConnection bus_;
    QDBusObjectPath session_;
    QDBusObjectPath collection_;
    SecretServiceAttributes attributes_;
};

class FileKeyStore : public CredentialKeyStore
{
public:
    explicit FileKeyStore(QString path) : path_(std::move(path)) {}

    Lookup read() override
    {
        const QByteArray name = QFile::encodeName(path_);
        // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, which then
        // counts as Failed. O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
        {
            // Just a file that does not exist means Missing. Another error, such as a denied
            // permission, is Failed, because a key may well be there.
            if (errno == ENOENT)
                return {Status::Missing, {}};
            return failed("open");
        }
        struct stat info;
        std::string key;
        bool ok = ::fstat(fd, &info) == 0;
        // The mask 077 picks the group's and others' permission bits: 0644 & 077 is 044, so the
        // mode is tightened, while 0600 & 077 is 0. Checking and changing through the descriptor
        // concerns the very file that is read below.
        if (ok && (info.st_mode & 077) != 0)
        {
            // Someone widened it; the key may be known, but it is the key the
            // stored credentials need.
            keyStoreLog().write(QStringLiteral("Key file %1 was readable by others; made private").arg(path_),
                                Base::Log::WarningLevel);
            ok = ::fchmod(fd, 0600) == 0;
        }
        char buffer[512];
        // Reads until end of file, where read() returns 0: a 600-byte file arrives as 512 bytes,
        // then 88, then 0. A read interrupted by a signal is repeated; another error ends the
        // loop.
        for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;)
        {
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            key.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (!ok)
            return failed("read");
        // Line ends at the file's end, such as an editor adds, are not part of the key: "abc\r\n"
        // gives "abc". write() stores the key unchanged, so a key must not itself end in one of
        // these bytes.
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
            key.pop_back();
        if (key.empty())
            return {Status::Missing, {}};
        return {Status::Found, key};
    }

    // A temporary file made 0600 from the start, renamed over the target.
    bool write(const std::string& key) override
    {
        const QFileInfo target(path_);
        if (!QDir().mkpath(target.absolutePath()))
        {
            failed("mkdir");
            return false;
        }
        // Next to the target, so that the rename stays within one file system and can replace the
        // old file in one step.
        const QByteArray temporary = QFile::encodeName(path_ + ".tmp");
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            failed("create");
            return false;
        }
        // The mode given to open() counts only when the file is created. A temporary file left by
        // an interrupted run keeps its old mode, so it is set here before the key goes in.
        bool ok = ::fchmod(fd, 0600) == 0;
        std::size_t written = 0;
        // write() may take fewer bytes than offered, so the loop goes on from the count so far: of
        // 100 bytes, 60 may go first and 40 next.
        while (ok && written < key.size())
        {
            const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                written += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on an empty or partial file, with the old key gone.
        ok = ok && ::fsync(fd) == 0;
        // close() stands first in the expression so that it runs even after an earlier step
        // failed; its own error counts as well.
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(temporary.constData(), QFile::encodeName(path_).constData()) == 0;
        if (!ok)
        {
            ::unlink(temporary.constData());
            {
                failed("write");
                return false;
            }
        }
        return true;
    }

    QString kind() const override { return QStringLiteral("file"); }

private:
    Lookup failed(const char* step) const
    {
        keyStoreLog().write(
            QStringLiteral("Key file %1: %2 failed: %3")
                .arg(path_, QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(errno))),
            Base::Log::ErrorLevel);
        return {Status::Failed, {}};
    }

    QString path_;
};

// Reads the Secret Service first, then a file an earlier run may have used;
// new keys go to the Secret Service.
class PreferringKeyStore : public CredentialKeyStore
{
public:
    PreferringKeyStore(std::shared_ptr<CredentialKeyStore> primary,
                       std::shared_ptr<CredentialKeyStore> fallback)
        : primary_(std::move(primary)), fallback_(std::move(fallback))
    {
    }

    Lookup read() override
    {
        const Lookup first = primary_->read();
        // The file is asked only when the service reports Missing. A Failed answer, for example a
        // locked key, is passed on, so that an older key in the file does not stand in for the one
        // in the service.
        if (first.status != Status::Missing)
            return first;
        return fallback_->read();
    }

    // The file is neither updated nor removed. Once the service holds a key, read() finds that one
    // first.
    bool write(const std::string& key) override { return primary_->write(key); }

    QString kind() const override { return primary_->kind(); }

private:
    std::shared_ptr<CredentialKeyStore> primary_;
    std::shared_ptr<CredentialKeyStore> fallback_;
};

} // namespace

CredentialKeyStore::~CredentialKeyStore() = default;

QString CredentialKeyStore::defaultFilePath()
{
    // With organization "Org" and application "App" the path is usually
    // ~/.config/Org/App.accountsKey; without an organization it is ~/.config/App.accountsKey.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!QCoreApplication::organizationName().isEmpty())
        folder += '/' + QCoreApplication::organizationName();
    return folder + '/' + QCoreApplication::applicationName() + QStringLiteral(".accountsKey");
}

std::shared_ptr<CredentialKeyStore> CredentialKeyStore::secretService(const QDBusConnection& bus,
                                                                      const QString& application)
{
    return SecretServiceKeyStore::open(bus, application);
}

std::shared_ptr<CredentialKeyStore> CredentialKeyStore::file(const QString& path)
{
    return std::make_shared<FileKeyStore>(path);
}

std::shared_ptr<CredentialKeyStore>
CredentialKeyStore::preferring(std::shared_ptr<CredentialKeyStore> secretService,
                               std::shared_ptr<CredentialKeyStore> file)
{
    // Without the service the file store is returned itself, so new keys go to the file and kind()
    // says "file". A later run that has the service still finds such a key through the fallback.
    if (!secretService)
        return file;
    return std::make_shared<PreferringKeyStore>(std::move(secretService), std::move(file));
}

std::shared_ptr<CredentialKeyStore> CredentialKeyStore::create()
{
    // This text is stored with the item and searched for, so a changed organization or application
    // name no longer matches a key saved before.
    const QString application =
        QCoreApplication::organizationName() + '/' + QCoreApplication::applicationName();
    return preferring(secretService(QDBusConnection::sessionBus(), application), file(defaultFilePath()));
}

} // namespace TandrelBase
