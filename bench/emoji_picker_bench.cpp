// Building the emoji picker against QStandardItemModel holding the same rows
// (one per base emoji), the same roles (code, section, catalogue index,
// pick time) and the same 22 x 22 pictures in an image provider, under eight
// QSortFilterProxyModels doing the picker's filtering and sorting ("Frequently
// Used" by pick time, then one per section in catalogue order). The picker
// draws a picture when its view first reads the emoji's index: its side reads
// every index, as the opened picker does. Both sides start from an app.db
// holding 16 picks; tearing down is not timed (the picker writes its picks
// back then). Each run checks the rows it built.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <Base/NotifyList.h>
#include <Base/Qml/ImageProvider.h>
#include <TandrelBase/Model/EmojiStorage.h>
#include <TandrelBase/ViewModel/EmojiPickerViewModel.h>
#include <velquor/emoji/Emoji.h>
#include <velquor/sqlite/Connection.h>

#include "support/BenchMain.h"

namespace
{

constexpr int codeRole = Qt::UserRole + 1;
constexpr int sectionRole = Qt::UserRole + 2;
constexpr int indexRole = Qt::UserRole + 3;
constexpr int timestampRole = Qt::UserRole + 4;

boost::shared_ptr<TandrelBase::Model::EmojiStorage> storage()
{
    static QTemporaryDir dir;
    static const auto connection =
        velquor::sqlite::Connection::open(dir.filePath("app.db").toStdString(),
                                          velquor::sqlite::open_read_write | velquor::sqlite::open_create);
    static const auto storage = []
    {
        auto s = TandrelBase::Model::EmojiStorage::create(connection);
        const auto people = velquor::Emoji::GetSection(velquor::Emoji::People);
        std::vector<TandrelBase::Model::EmojiStorage::Emoji> picks;
        for (int i = 0; i < 16; ++i)
            picks.push_back({people[i]->text.toStdString(), 1000 + i});
        s->replaceEmoji(picks);
        return s;
    }();
    return storage;
}

class RecentFilter : public QSortFilterProxyModel
{
protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        return sourceModel()->index(row, 0, parent).data(timestampRole).toLongLong() > 0;
    }
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return left.data(timestampRole).toLongLong() < right.data(timestampRole).toLongLong();
    }
};

class SectionFilter : public QSortFilterProxyModel
{
public:
    explicit SectionFilter(int section) : section_(section) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        return sourceModel()->index(row, 0, parent).data(sectionRole).toInt() == section_;
    }
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return left.data(indexRole).toInt() > right.data(indexRole).toInt();
    }

private:
    int section_;
};

void BM_Picker(benchmark::State& state)
{
    velquor::Emoji::Init();
    for (auto _ : state)
    {
        auto provider = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
        auto picker = TandrelBase::ViewModel::EmojiPickerViewModel::init(storage(), provider);
        // The opened picker's view reads every index, which draws the pictures.
        for (const Base::NotifyList::Item& item : qAsConst(*picker->items()))
            static_cast<const TandrelBase::ViewModel::EmojiViewModel*>(item.data())->index();
        const auto* recent = static_cast<QSortFilterProxyModel*>(picker->emojiFilters().first());
        if (recent->rowCount() != 16 || picker->items()->count() != velquor::Emoji::GetAllEmoji().size() ||
            !provider->containsPixmap(QString::number(velquor::Emoji::GetAllEmoji().back()->index())))
            state.SkipWithError("the picker did not build its rows");
        // Its destruction writes the picks back: not part of building.
        state.PauseTiming();
        picker.reset();
        provider.reset();
        state.ResumeTiming();
    }
}

void BM_StandardItemModel(benchmark::State& state)
{
    velquor::Emoji::Init();
    for (auto _ : state)
    {
        auto provider = QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
        auto owned = std::make_unique<QStandardItemModel>();
        QStandardItemModel& model = *owned;
        std::vector<std::unique_ptr<QSortFilterProxyModel>> filters;
        filters.push_back(std::make_unique<RecentFilter>());
        for (int section = 0; section < 7; ++section)
            filters.push_back(std::make_unique<SectionFilter>(section));
        for (auto& filter : filters)
        {
            filter->setSourceModel(&model);
            filter->sort(0, Qt::DescendingOrder);
        }
        for (int section = 0; section < 7; ++section)
        {
            QList<QStandardItem*> rows;
            for (const velquor::Emoji::One* one :
                 velquor::Emoji::GetSection(static_cast<velquor::Emoji::Section>(section)))
            {
                auto* item = new QStandardItem;
                item->setData(one->text, codeRole);
                item->setData(section, sectionRole);
                item->setData(one->index(), indexRole);
                item->setData(qint64(0), timestampRole);
                const QString key = QString::number(one->index());
                if (!provider->containsPixmap(key))
                    provider->updatePixmap(key, one->emojiDraw());
                rows.append(item);
            }
            model.invisibleRootItem()->appendRows(rows);
        }
        QHash<QString, QStandardItem*> byCode;
        for (int row = 0; row < model.rowCount(); ++row)
            byCode.insert(model.item(row)->data(codeRole).toString(), model.item(row));
        for (const auto& stored : storage()->emojiArray())
        {
            if (QStandardItem* item = byCode.value(QString::fromStdString(stored.code)))
                item->setData(qint64(stored.timestamp), timestampRole);
        }
        if (filters.front()->rowCount() != 16 ||
            model.rowCount() != int(velquor::Emoji::GetAllEmoji().size()))
            state.SkipWithError("the standard model did not build its rows");
        state.PauseTiming();
        filters.clear();
        owned.reset();
        provider.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Picker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardItemModel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
