/*
 * Tests the emoji picker on a real database in a temporary directory: its groups and pictures, the
 * limit of sixteen on "Frequently Used", how picks are kept, and whether its filter models stay
 * consistent. An emoji's timestamp ties these together: zero keeps it out of "Frequently Used",
 * and a later time puts it nearer the front. selectEmoji() stamps a pick with the current time,
 * and the storage carries picks over to the next picker. Only one picker exists at a time, so a
 * test must let go of the old one before it can get a new one.
 */
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QTemporaryDir>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Qml/ImageProvider.h>
#include <velquor/emoji/Emoji.h>
#include <velquor/sqlite/Connection.h>

#include <gtest/gtest.h>

#include "TandrelBase/Model/EmojiStorage.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace ViewModel
{
namespace
{

using Model::EmojiStorage;

class EmojiPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file does not exist yet in the fresh directory, so the create flag is needed as well
        // as read and write.
        connection_ = velquor::sqlite::Connection::open(dir_.filePath("app.db").toStdString(),
                                                        velquor::sqlite::open_read_write |
                                                            velquor::sqlite::open_create);
        storage_ = EmojiStorage::create(connection_);
        provider_ = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
    }

    // While a picker is alive this returns that same one; once the last reference is gone, it
    // builds a new one from storage_.
    QSharedPointer<EmojiPickerViewModel> picker() { return EmojiPickerViewModel::init(storage_, provider_); }

    // Index 0 is "Frequently Used" and 1 to 7 are the catalogue's sections. The cast is unchecked,
    // so the index must be in that range.
    static QSortFilterProxyModel* filter(const EmojiPickerViewModel& picker, int index)
    {
        return static_cast<QSortFilterProxyModel*>(picker.emojiFilters().at(index));
    }

    // The row counts within the filter, not within the full list. A row past the end yields a null
    // pointer, so callers must stay within rowCount().
    static EmojiViewModel* at(const EmojiPickerViewModel& picker, int filterIndex, int row)
    {
        const QModelIndex index = filter(picker, filterIndex)->index(row, 0);
        return static_cast<EmojiViewModel*>(index.data(Base::NotifyListModel::ObjectRole).value<QObject*>());
    }

    static QStringList recent(const EmojiPickerViewModel& picker)
    {
        QStringList codes;
        for (int row = 0; row < filter(picker, 0)->rowCount(); ++row)
            codes << at(picker, 0, row)->code();
        return codes;
    }

    // Fills "Frequently Used" with the first n emoji of People, oldest first.
    static void fill(EmojiPickerViewModel& picker, int n, qint64 base)
    {
        // Sets the times directly, without selectEmoji() and its eviction. With n = 16 and base =
        // 1000 the rows get 1000 to 1015, so row 0 is the oldest.
        for (int i = 0; i < n; ++i)
            at(picker, 1, i)->setTimestamp(base + i);
    }

    // Declared first and so destroyed last, after the members that use the database file in it.
    QTemporaryDir dir_;
    boost::shared_ptr<velquor::sqlite::Connection> connection_;
    boost::shared_ptr<EmojiStorage> storage_;
    QSharedPointer<Base::Qml::ImageProvider> provider_;
};

TEST_F(EmojiPickerTest, OffersEveryBaseEmojiInEightGroupsWithTheirPictures)
{
    const auto p = picker();
    // The null arguments show that a second init() ignores them and returns the living picker.
    EXPECT_EQ(EmojiPickerViewModel::init(nullptr, nullptr), p);
    EXPECT_EQ(EmojiPickerViewModel::instance(), p.data());

    const QList<QObject*> filters = p->emojiFilters();
    ASSERT_EQ(filters.size(), 8);
    EXPECT_EQ(filters[0]->property("header").toString(), "Frequently Used");
    EXPECT_EQ(filter(*p, 0)->rowCount(), 0);
    const QStringList headers{"People", "Nature", "Food", "Activity", "Travel", "Objects", "Symbols"};
    int total = 0;
    for (int section = 0; section < 7; ++section)
    {
        SCOPED_TRACE(section);
        EXPECT_EQ(filters[section + 1]->property("header").toString(), headers[section]);
        const auto catalogue = velquor::Emoji::GetSection(static_cast<velquor::Emoji::Section>(section));
        // Fatal on a mismatch, because the loop below reads a filter row for each catalogue entry.
        ASSERT_EQ(filter(*p, section + 1)->rowCount(), static_cast<int>(catalogue.size()));
        // Catalogue order within the group; one picture per emoji, drawn
        // once a view reads the emoji's index.
        for (std::size_t row = 0; row < catalogue.size(); ++row)
        {
            const EmojiViewModel* emoji = at(*p, section + 1, static_cast<int>(row));
            ASSERT_EQ(emoji->code(), catalogue[row]->text);
            const QString key = QString::number(catalogue[row]->index());
            // The key is the emoji's index as decimal text. Two emoji sharing an index would fail
            // here too, as the first would already have drawn the picture.
            ASSERT_FALSE(provider_->containsPixmap(key));
            ASSERT_EQ(emoji->index(), catalogue[row]->index());
            ASSERT_TRUE(provider_->containsPixmap(key));
        }
        total += static_cast<int>(catalogue.size());
    }
    // The seven sections add up to both the full list and the whole catalogue, so "Frequently
    // Used" shows items of that list and adds none.
    EXPECT_EQ(p->items()->count(), total);
    EXPECT_EQ(static_cast<int>(velquor::Emoji::GetAllEmoji().size()), total);
    QSize size;
    EXPECT_EQ(provider_->requestPixmap(QString::number(at(*p, 1, 0)->index()), &size, QSize()).size(),
              QSize(22, 22));
}

TEST_F(EmojiPickerTest, PicksEvictTheOldestOfAFullGroup)
{
    // Far below the present time in seconds, so a real pick is newer than all filled rows.
    const qint64 base = 1000;
    const struct
    {
        const char* name;
        int filled;
        // Which emoji is picked: a row of People.
        int pickRow;
        // A pick from outside "Frequently Used" first takes the oldest out of a full group. Row 20
        // is new: 16 - 1 + 1 = 16. Row 5 was in already: 16 - 1 = 15. Row 0 is the oldest itself
        // and returns with a new time: 16. With 3 filled nothing leaves: 3 + 1 = 4.
        int expectedCount;
    } cases[] = {
        {"new emoji into a full group", 16, 20, 16},
        {"emoji already in a full group", 16, 5, 15},
        {"the oldest of a full group", 16, 0, 16},
        {"new emoji below the limit", 3, 20, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = picker();
        // storage_ outlives each case's picker, so earlier picks come back with the new one;
        // zeroing the times empties the group.
        for (const Base::NotifyList::Item& item : *p->items())
            static_cast<EmojiViewModel*>(item.data())->setTimestamp(0);
        fill(*p, c.filled, base);
        const QString picked = at(*p, 1, c.pickRow)->code();
        const QString oldest = at(*p, 1, 0)->code();

        p->selectEmoji(1, c.pickRow);
        const QStringList group = recent(*p);
        EXPECT_EQ(group.size(), c.expectedCount);
        EXPECT_EQ(group.first(), picked);
        if (c.filled == 16 && c.pickRow != 0)
        {
            EXPECT_FALSE(group.contains(oldest));
        }
        // The pick carries the current time in seconds; the margin of 5 allows for a slow run.
        EXPECT_GE(at(*p, 0, 0)->timestamp(), QDateTime::currentSecsSinceEpoch() - 5);
    }
    // Positions the view never showed change nothing.
    auto p = picker();
    // The positions tried below lie just outside the filters 0 to 7, before and past the rows of
    // People, and past a group that holds at most 16.
    const QStringList before = recent(*p);
    for (const auto& [f, row] :
         std::vector<std::pair<int, int>>{{-1, 0}, {8, 0}, {1, -1}, {1, 100000}, {0, 99}})
        p->selectEmoji(f, row);
    EXPECT_EQ(recent(*p), before);
}

TEST_F(EmojiPickerTest, PicksSurviveIntoTheNextPickerNewestFirst)
{
    // A stored code without a catalogue entry must not show up as a row, and the count of 3
    // further down shows that it does not stay in storage either.
    storage_->addEmoji({"no longer in the catalogue", 99});
    QStringList picked;
    {
        const auto p = picker();
        EXPECT_EQ(filter(*p, 0)->rowCount(), 0);
        // The three picks can share one second t. Adding the row gives about t + 3, t + 7 and t +
        // 11, so the order is fixed, and prepending makes the expected list run 11, 7, 3.
        for (int row : {3, 7, 11})
        {
            EmojiViewModel* emoji = at(*p, 2, row);
            picked.prepend(emoji->code());
            p->selectEmoji(2, row);
            // Distinct times without waiting: the picks are ordered by time.
            emoji->setTimestamp(emoji->timestamp() + row);
        }
    }
    // The block held the only reference, so the picker is gone and what follows can come only from
    // storage.
    EXPECT_EQ(EmojiPickerViewModel::instance(), nullptr);
    const auto stored = storage_->emojiArray();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(QString::fromStdString(stored[0].code), picked[0]);

    const auto next = picker();
    EXPECT_EQ(recent(*next), picked);
}

TEST_F(EmojiPickerTest, FiltersStayConsistentModels)
{
    const auto p = picker();
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (QObject* f : p->emojiFilters())
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            static_cast<QAbstractItemModel*>(f), QAbstractItemModelTester::FailureReportingMode::Fatal));
    // Twenty different emoji from all seven sections, four more than the group holds. The testers
    // are attached beforehand, so they see the filters change as rows enter and leave, and a
    // broken model ends the run.
    for (int i = 0; i < 20; ++i)
        p->selectEmoji(1 + i % 7, i);
    // Picks the last row of the full group from within the group itself, which must leave it at
    // 16.
    p->selectEmoji(0, 15);
    EXPECT_EQ(filter(*p, 0)->rowCount(), 16);
}

} // namespace
} // namespace ViewModel
} // namespace TandrelBase
