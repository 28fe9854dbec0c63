// "app.db" as a file (schema, version row, default templates, a writer
// killed mid-run) and the caption storage's reads and writes.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <boost/uuid/nil_generator.hpp>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/Uuid.h>

#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/Model/CaptionStorage.h"
#include "TestSupport.h"

namespace
{

using Caption = Model::CaptionStorage::Caption;

// The texts must match what SQLite keeps in the file character for character, because
// newFileHoldsTheStatementsAndDefaults looks them up as whole lines of the schema. Where a literal
// is split has no effect, since adjacent literals join into one string; a changed space, quote or
// column order does.
const QStringList kStatements = {
    "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID",
    "CREATE TABLE Emoji (code TEXT PRIMARY KEY, timestamp INT, attributes TEXT) WITHOUT ROWID",
    "CREATE TABLE RecentLocation (id BLOB PRIMARY KEY, title TEXT UNIQUE, timestamp INT) WITHOUT ROWID",
    "CREATE TABLE Place (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, query TEXT, location TEXT, "
    "description TEXT, latitude REAL, longitude REAL, FOREIGN KEY(reference) REFERENCES RecentLocation(id))",
    "CREATE TABLE LocationShape (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, shape TEXT, FOREIGN "
    "KEY(reference) REFERENCES RecentLocation(id))",
    "CREATE TRIGGER AutoDeleter AFTER DELETE ON RecentLocation BEGIN DELETE FROM Place WHERE reference = "
    "OLD.id; DELETE FROM LocationShape WHERE reference = OLD.id; END",
    "CREATE TABLE Captions (id BLOB PRIMARY KEY, text TEXT, timestamp INT, type INT, attributes TEXT) "
    "WITHOUT "
    "ROWID",
};

// The four defaults in text order, as UTF-8 in hexadecimal.
QStringList defaultTemplatesHex()
{
    // The order I, S, T, W is the byte order that ORDER BY text gives, so a changed first word may
    // need a new place here. A \x escape takes in as many hexadecimal digits as follow it: "\x99t"
    // ends before the t, but a letter from a to f there would need the literal split.
    const char* texts[] = {
        "It doesn\xE2\x80\x99t matter what the score is. Doesn\xE2\x80\x99t matter what the odds are. "
        "Doesn\xE2\x80\x99t matter what the circumstance. Doesn\xE2\x80\x99t matter how bad the pain is. "
        "Keep "
        "going. I\xE2\x80\x99m right behind you!\n\n#fitquote #fitnessmotivation #fitspo #getfit "
        "#goalsetting "
        "#youcandoIt #fitnessgoals #trainhard #noexcuses #mondaymotivation #bodygoals #physiquegoals "
        "#hardworkdedication #gymmotivation #gogetIt #dreambig #justdoit #iwill #betterforit #findyourstrong",
        "Sometimes being an adventurer is even better than being a superhero.\n\n#nomadiclife #travelholic "
        "#explorer #wanderlust #goexplore #travelislife #travellifestyle #roamtheplanet #traveltheglobe "
        "#travelinspiration #traveladdicts #travelphotography",
        "To travel is to discover that everyone is wrong about other countries.\n\nWhich countries exceeded "
        "your expectations? Leave their flags in the comments!\n\n#travel #traveling #instatraveling "
        "#ilovetravel #travellover #travelgram #vacation #tourist #tourism #igtravel #mytravelgram "
        "#worldcaptures #lonelyplanet #visiting #travelmemories #travelguide #traveltheglobe "
        "#travelinspiration #traveladdicts #travelphotography",
        "Whenever you feel bad, remember that Coca-Cola only sold 25 bottles in their first year... Never "
        "give "
        "up! \xF0\x9F\xA5\x87\xF0\x9F\x92\xAA\n\n#motivationalquote #motivationalpic #successteam "
        "#successlife #successtips #ceoquotes #successiskey #successdriven #entrepreneurjourney "
        "#entrepreneurimspiration #entrepreneurgoals #6amsuccess #billionairemindset #bossmindset "
        "#goalgetters",
    };
    QStringList result;
    // Hexadecimal keeps a template on one line of the answer, although its text has line breaks in
    // it. SQLite's hex() writes capital digits and toHex() small ones, hence toUpper().
    for (const char* text : texts)
        result.append(QByteArray(text).toHex().toUpper());
    return result;
}

// Leaves the id unset, which makes updateCaption() add a row instead of changing one, and leaves
// the type at the struct's own default, which writesAndReads expects to come back as 1.
Caption caption(const std::string& text, std::int64_t timestamp)
{
    Caption result;
    result.text = text;
    result.timestamp = timestamp;
    return result;
}

} // namespace

// The tests here work on an "app.db" in a Home of their own and read the result with plain SQL, so
// that an error in the model's reading cannot hide one in its writing.
class DatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void newFileHoldsTheStatementsAndDefaults()
    {
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        Model::ApplicationDatabase::create(path.toStdString());

        QStringList schema = SchedulerTest::sqlite(path, ".schema");
        // The schema is printed with a semicolon after a statement and kStatements has none. The
        // pattern is tied to the end of the line, so the semicolons inside the trigger's body
        // stay.
        for (QString& line : schema)
            line.remove(QRegularExpression(";$"));
        // Looks one way: a listed statement that is absent fails, while a further table or index
        // in the file passes.
        for (const QString& statement : kStatements)
            QVERIFY2(schema.contains(statement), qPrintable(statement + "\nnot in\n" + schema.join('\n')));
        // typeof() tells the text '0' from the number 0, which would print the same.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT typeof(value), value FROM meta WHERE name = 'version'"),
                 QStringList{"text|0"});
        // WAL mode is recorded in the file itself, so a separate connection sees what create()
        // chose.
        QCOMPARE(SchedulerTest::sqlite(path, "PRAGMA journal_mode"), QStringList{"wal"});
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT hex(text) FROM Captions ORDER BY text"),
                 defaultTemplatesHex());
        // DISTINCT folds the four defaults into one line if they agree: type 1, attributes empty
        // or NULL (both print as nothing), and a 16-byte id, the size of a uuid.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT DISTINCT type, attributes, length(id) FROM Captions"),
                 QStringList{"1||16"});
    }

    // Whether the file holds what a person made, which makes an empty engine
    // database beside it a damaged one: the defaults the program writes
    // itself are not.
    void personsRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("persons");
        QTest::newRow("the defaults") << QString() << false;
        // What remains is still a subset of the defaults, so a missing one does not count as a
        // person's work. min(id) picks exactly one row without knowing the ids.
        QTest::newRow("a default removed")
            << "DELETE FROM Captions WHERE id = (SELECT min(id) FROM Captions)" << false;
        QTest::newRow("a template of one's own")
            << "INSERT INTO Captions VALUES (x'01', 'Sunday light', 1600000000, 1, '')" << true;
        // The row keeps its id and its text differs, so recognising defaults by id, or by counting
        // four rows, would give the wrong answer.
        QTest::newRow("a default changed")
            << "UPDATE Captions SET text = text || '!' WHERE id = (SELECT min(id) FROM Captions)" << true;
        // In SQL a comparison with NULL is neither true nor false, so a plain "text not among the
        // defaults" condition would pass over this row.
        QTest::newRow("a template without text")
            << "INSERT INTO Captions VALUES (x'02', NULL, 1600000000, 1, '')" << true;
        // Captions still holds just the defaults here: rows in another table have to count as
        // well.
        QTest::newRow("an emoji used") << "INSERT INTO Emoji VALUES ('x', 1600000000, '')" << true;
    }

    void personsRows()
    {
        QFETCH(QString, change);
        QFETCH(bool, persons);
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        Model::ApplicationDatabase::create(path.toStdString());
        // The changes print no rows, so an empty answer is the expected one.
        if (!change.isEmpty())
            QCOMPARE(SchedulerTest::sqlite(path, change), QStringList());
        // This second create() opens the file as the change left it, so the answer also covers
        // what opening an existing file does to it.
        QCOMPARE(Model::ApplicationDatabase::create(path.toStdString())->holdsRows(), persons);
    }

    void versionRow_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("shapesRewritten");
        // A missing row, NULL and -1 all count as older than version 0: the migration runs and
        // leaves '0' behind.
        QTest::newRow("missing") << "DELETE FROM meta" << QStringList{"text|0"} << true;
        QTest::newRow("NULL") << "UPDATE meta SET value = NULL" << QStringList{"text|0"} << true;
        // The column has TEXT affinity, so the number is stored as the text '-1'; the 3 below
        // likewise reads back as "text|3".
        QTest::newRow("-1") << "UPDATE meta SET value = -1" << QStringList{"text|0"} << true;
        // The setup is empty because create() has already written 0. Equal versions mean no
        // migration, so the old shape must stay as it is.
        QTest::newRow("0") << "" << QStringList{"text|0"} << false;
        // A newer build's file keeps its version.
        QTest::newRow("3") << "UPDATE meta SET value = 3" << QStringList{"text|3"} << false;
    }

    // The location storage's old-version step shows whether a migration ran:
    // it rewrites the shapes it finds.
    void versionRow()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, after);
        QFETCH(bool, shapesRewritten);
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        Model::ApplicationDatabase::create(path.toStdString());
        // The shape holds its numbers as quoted strings. The test needs a text that the
        // old-version step is sure to write differently, since it detects the step by that
        // difference.
        const QString older = R"({"radius":"500","latitude":"10.5","longitude":"20.25","shape":"1"})";
        const QString id = "X'00112233445566778899AABBCCDDEEFF'";
        // The setup goes last, after the closing semicolon, so the location is in place before the
        // version row changes; an empty setup simply ends the script there.
        QVERIFY(SchedulerTest::sqlite(
                    path, "INSERT INTO RecentLocation VALUES (" + id +
                              ", 'old', 1);"
                              "INSERT INTO Place (reference, query, location, description, latitude, "
                              "longitude) VALUES (" +
                              id +
                              ", 'old', 'old', '', 10.5, 20.25);"
                              "INSERT INTO LocationShape (reference, shape) VALUES (" +
                              id + ", '" + older + "');" + setup)
                    .isEmpty());
        // Template texts run over several lines of the answer, which does no harm: the whole
        // answer is compared with the one taken after the second create().
        const QStringList captionsBefore = SchedulerTest::sqlite(path, "SELECT hex(id), text FROM Captions");

        // The call under test: the first create() made the file, this one meets the version row
        // that the setup left.
        Model::ApplicationDatabase::create(path.toStdString());
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT typeof(value), value FROM meta WHERE name = 'version'"),
                 after);
        // The version is the table's single row, so a migration must replace it and leave no other
        // key behind.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM meta"), QStringList{"1"});
        // Compares for a difference and not for a new text: the test tells whether the step ran,
        // not what it writes.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT shape FROM LocationShape") != QStringList{older},
                 shapesRewritten);
        // A migration must neither add the defaults again nor give the templates new ids.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT hex(id), text FROM Captions"), captionsBefore);
    }

    // The defaults belong to the making of the table, not to its being empty. Someone who removed
    // all the templates does not get them back at the next start.
    void existingEmptyTableGetsNoDefaults()
    {
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        QVERIFY(SchedulerTest::sqlite(path,
                                      "CREATE TABLE Captions (id BLOB PRIMARY KEY, text TEXT, timestamp "
                                      "INT, type INT, attributes TEXT) WITHOUT ROWID")
                    .isEmpty());
        const auto database = Model::ApplicationDatabase::create(path.toStdString());
        QVERIFY(database->captionStorage()->captions().empty());
        // Two calls must give the same storage object, not two that work on one table side by
        // side.
        QCOMPARE(database->captionStorage(), database->captionStorage());
    }

    void unopenableFileThrows()
    {
        SchedulerTest::Home home;
        // A folder with the file's name is something SQLite cannot open as a database, whatever
        // rights the user running the test has.
        QVERIFY(QDir().mkpath(home.path("app.db")));
        bool thrown = false;
        try
        {
            Model::ApplicationDatabase::create(home.path("app.db").toStdString());
        }
        catch (const std::exception&)
        {
            thrown = true;
        }
        QVERIFY(thrown);
    }

    // A writer killed between saves leaves a sound file with whole rows.
    void killedWriterLeavesASoundFile()
    {
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        QProcess writer;
        // The test's own program runs a second time as the writer. The count below relies on it
        // printing "ready" first and then a line for a finished save.
        writer.start(QCoreApplication::applicationFilePath(), {"--write-captions", path});
        int saves = 0;
        QVERIFY(QTest::qWaitFor(
            [&]
            {
                // Takes all the lines that have arrived, so the count can pass 200 in one step;
                // the condition is therefore "at least".
                while (writer.canReadLine())
                    if (writer.readLine().trimmed() != "ready")
                        ++saves;
                return saves >= 200 || writer.state() == QProcess::NotRunning;
            },
            SchedulerTest::kTimeout));
        // The wait also ends when the writer stops by itself; this tells that case from 200 saves
        // reached. The kill has to hit a process that is still writing.
        QCOMPARE(writer.state(), QProcess::Running);
        ::kill(writer.processId(), SIGKILL);
        QVERIFY(writer.waitForFinished(SchedulerTest::kTimeout));

        QCOMPARE(SchedulerTest::sqlite(path, "PRAGMA integrity_check"), QStringList{"ok"});
        const int rows = SchedulerTest::sqlite(path, "SELECT count(*) FROM Captions").value(0).toInt();
        // The four defaults come on top of the saves. With 203 lines read there must be 207 rows
        // or more: the writer may have saved again after the last line read here, but a save it
        // reported must not be lost.
        QVERIFY2(rows >= 4 + saves, qPrintable(QString::number(rows)));
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM Captions WHERE length(id) <> 16"),
                 QStringList{"0"});
        const auto database = Model::ApplicationDatabase::create(path.toStdString());
        // captions() leaves out rows it cannot read, so equal numbers mean that the killed writer
        // left none of those.
        QCOMPARE(int(database->captionStorage()->captions().size()), rows);
    }
};

class CaptionStorageTest : public QObject
{
    Q_OBJECT

private slots:
    void writesAndReads()
    {
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        // The database pointer is not kept, so the storage has to go on working without the caller
        // holding it.
        const auto storage = Model::ApplicationDatabase::create(path.toStdString())->captionStorage();

        // The id given to addCaption is ignored: a second row appears.
        Caption first = caption("first", 4102444800); // 2100: beyond 32 bits of seconds
        const auto id = storage->addCaption(first);
        QVERIFY(!id.is_nil());
        first.id = id;
        const auto second = storage->addCaption(first);
        QVERIFY(second != id);
        // 4102444800 is above 2147483647, the largest signed 32-bit number, so a timestamp cut to
        // that size on its way to the file would show here.
        QCOMPARE(
            SchedulerTest::sqlite(path, "SELECT count(*), max(timestamp) FROM Captions WHERE text = 'first'"),
            QStringList{"2|4102444800"});

        // Newest first, all four fields back.
        const auto listed = storage->captions();
        // Four defaults and the two rows added above.
        QCOMPARE(int(listed.size()), 6);
        QCOMPARE(QString::fromStdString(listed[0].text), QString("first"));
        QCOMPARE(listed[0].timestamp, std::int64_t(4102444800));
        QCOMPARE(listed[0].type, 1);

        // An update without a row changes nothing and gives its id back.
        Caption missing = caption("missing", 5);
        missing.id = velquor::generateUuid();
        // The returned id does not tell a caller whether a row was changed; the count that follows
        // shows that none was added.
        QCOMPARE(storage->updateCaption(missing), *missing.id);
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM Captions"), QStringList{"6"});

        Caption changed = caption("changed", 7);
        changed.id = id;
        QCOMPARE(storage->updateCaption(changed), id);
        // uuidToStringEx() has to give a complete SQL literal, since its result goes into the
        // statement without quotes. The timestamp is replaced along with the text.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT text, timestamp FROM Captions WHERE id = " +
                                                 QString::fromStdString(velquor::uuidToStringEx(id))),
                 QStringList{"changed|7"});
        // Without an id an update adds.
        QVERIFY(!storage->updateCaption(caption("added", 8)).is_nil());
        storage->removeCaption(id);
        storage->removeCaption(velquor::generateUuid());
        // Six rows, one added by the update without an id, one removed: six again. The second
        // removal names an id that no row has and must pass without effect.
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM Captions"), QStringList{"6"});
    }

    void unreadableRows_data()
    {
        QTest::addColumn<QString>("id");
        // "listed" is what captions() returns, "left" what the table holds after that call.
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("left");
        // A uuid has 16 bytes; the two rows lie one below and one above, so both a short and a
        // long id are refused.
        QTest::newRow("15 bytes") << "X'000102030405060708090A0B0C0D0E'" << 4 << 4;
        QTest::newRow("17 bytes") << "X'000102030405060708090A0B0C0D0E0F10'" << 4 << 4;
        // No NULL id can be written: the table has no rowid, so its key is NOT NULL.
    }

    // A row no reader can take is left out and deleted alone.
    void unreadableRows()
    {
        QFETCH(QString, id);
        QFETCH(int, listed);
        QFETCH(int, left);
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        const auto storage = Model::ApplicationDatabase::create(path.toStdString())->captionStorage();
        // Its timestamp is far ahead of the defaults', so in a newest-first list the odd row would
        // come first: the good rows behind it must still be read.
        QVERIFY(
            SchedulerTest::sqlite(path, "INSERT INTO Captions VALUES (" + id + ", 'odd', 9999999999, 1, '')")
                .isEmpty());
        // This read is also what deletes the odd row, so the count in the file has to be taken
        // after it.
        const auto captions = storage->captions();
        QCOMPARE(int(captions.size()), listed);
        for (const auto& entry : captions)
            QVERIFY(entry.id && !entry.id->is_nil() && entry.text != "odd");
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM Captions").value(0).toInt(), left);
    }

    // A read that fails as a whole deletes nothing; a write that fails gives
    // the nil uuid.
    void failuresDeleteNothing()
    {
        SchedulerTest::Home home;
        const QString path = home.path("app.db");
        const auto storage = Model::ApplicationDatabase::create(path.toStdString())->captionStorage();
        // A second connection plays another program that holds the file while the storage works.
        auto other = velquor::sqlite::Connection::open(path.toStdString(), velquor::sqlite::open_read_write);
        {
            // The lock guards the connection object for this block. The transaction begun below
            // belongs to the connection and stays open after the block ends.
            velquor::sqlite::Connection::LockType lock(*other);
            other->execute(lock, "PRAGMA busy_timeout = 0");
            other->execute(lock, "BEGIN EXCLUSIVE");
            // The condition matches no row, so the templates are untouched.
            other->execute(lock, "DELETE FROM Captions WHERE 0");
        }
        // The storage cannot write while the other connection's transaction is open, so the insert
        // fails and the nil uuid reports it.
        QVERIFY(storage->addCaption(caption("blocked", 1)).is_nil());
        {
            velquor::sqlite::Connection::LockType lock(*other);
            // SQLite undoes a dropped table with the rollback like any other change, and the
            // rollback also gives up the lock.
            other->execute(lock, "DROP TABLE Captions");
            other->execute(lock, "ROLLBACK");
        }
        // Still four: the drop was undone and the blocked caption was not written later.
        QCOMPARE(int(storage->captions().size()), 4);
        {
            velquor::sqlite::Connection::LockType lock(*other);
            // Without a table of that name the read fails as a whole, unlike a single odd row, and
            // the renamed table keeps the rows for the count at the end.
            other->execute(lock, "ALTER TABLE Captions RENAME TO Kept");
        }
        // A failed read gives an empty list, the same as a table without rows, so a caller cannot
        // tell the two apart from the result.
        QVERIFY(storage->captions().empty());
        // The caption has no id, so this update takes the adding path and fails there.
        QVERIFY(storage->updateCaption(caption("nowhere", 2)).is_nil());
        QCOMPARE(SchedulerTest::sqlite(path, "SELECT count(*) FROM Kept"), QStringList{"4"});
    }
};

SCHEDULER_TEST(DatabaseTest)
SCHEDULER_TEST(CaptionStorageTest)

#include "Storage_test.moc"
