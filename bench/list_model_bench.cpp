// The observable list and its list model against QStandardItemModel doing
// the same work with the same three roles, both behind a sort/filter proxy:
// 10k single appends, one 10k block append, 10k item property changes and a
// clear. The heap counter is what 10k rows hold (items, list and models).

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/NotifyObject.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "support/BenchMain.h"

namespace
{

// Shared by both sides and by changeOrder(), whose row numbers are valid only while a side holds
// this many rows.
constexpr int rowCount = 10000;
// The three role numbers serve StandardSide. They lie above Qt::UserRole, clear of the roles Qt
// itself uses.
constexpr int nameRole = Qt::UserRole + 2;
constexpr int rankRole = Qt::UserRole + 3;
constexpr int noteRole = Qt::UserRole + 4;

// A list item with three observable properties. The property names appear three times and must
// agree: in Q_PROPERTY, in the setters' notifications and in the list given to the model in
// NotifySide. Q_OBJECT in a .cpp file is why the .moc is included at the end.
class Entry : public Base::NotifyObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(int rank READ rank)
    Q_PROPERTY(QString note READ note)

public:
    explicit Entry(int i) : m_name(QString("entry %1").arg(i)), m_rank(i), m_note(QString("note %1").arg(i))
    {
    }

    QString name() const { return m_name; }
    int rank() const { return m_rank; }
    QString note() const { return m_note; }

    void setName(const QString& name) { set(m_name, name, QStringLiteral("name")); }
    void setRank(int rank) { set(m_rank, rank, QStringLiteral("rank")); }
    void setNote(const QString& note) { set(m_note, note, QStringLiteral("note")); }

private:
    // Stores the value before notifying, so a listener that reads the property back sees the new
    // one; the old one is copied first because the assignment overwrites it. Equal values are not
    // filtered out: setting "renamed" twice notifies twice.
    template <class T> void set(T& field, const T& value, const QString& property)
    {
        const T old = field;
        field = value;
        emitPropertyChanged(property, value, old);
    }

    QString m_name;
    int m_rank;
    QString m_note;
};

// The same scattered order of rows for both sides.
const std::vector<int>& changeOrder()
{
    static const std::vector<int> order = []
    {
        // Rows are drawn independently, so some come up several times and others not at all. The
        // fixed seed repeats the same order from run to run.
        std::vector<int> rows(rowCount);
        std::mt19937 random(7);
        for (int& row : rows)
            row = std::uniform_int_distribution<int>(0, rowCount - 1)(random);
        return rows;
    }();
    return order;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // glibc counts blocks from its arenas (uordblks) apart from large ones mapped directly
    // (hblkhd). Without the second term, big arrays could drop out of the sum.
    return info.uordblks + info.hblkhd;
}

// The observable list behind its model and a proxy. It has the same member functions as
// StandardSide, which is what the benchmark templates below rely on.
struct NotifySide
{
    NotifySide() : model(&list, {"name", "rank", "note"}) { proxy.setSourceModel(&model); }

    // Items are made before the clock runs: making them is the caller's work.
    void prepare()
    {
        items.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i)
            items << QSharedPointer<Entry>::create(i);
    }
    void appendEach()
    {
        for (const auto& item : items)
            list.append(item);
        // Drops the caller's references. The list must hold its own by now, as change() reads the
        // entries from there.
        items.clear();
    }
    void appendBlock()
    {
        list.append(items);
        items.clear();
    }
    void change()
    {
        int n = 0;
        for (int row : changeOrder())
        {
            // The list stores plain QObject pointers. The unchecked cast holds because prepare()
            // creates nothing but Entry objects.
            Entry* entry = static_cast<Entry*>(list.at(row).data());
            // The switch tests n before the increment, while the cases see it after. The first
            // four steps are: name, rank -2, note, name; the next rank is -5. StandardSide counts
            // in the same way, so both write the same values.
            switch (n++ % 3)
            {
            case 0:
                entry->setName(QStringLiteral("renamed"));
                break;
            case 1:
                entry->setRank(-n);
                break;
            default:
                entry->setNote(QStringLiteral("changed"));
                break;
            }
        }
    }
    void clear() { list.clear(); }
    int rows() const { return proxy.rowCount(); }

    QList<QSharedPointer<QObject>> items;
    // The order of these members matters: the model is given the address of the list and the proxy
    // that of the model. Destruction runs backwards, so each goes before the one it watches.
    Base::NotifyList list;
    Base::NotifyListModel model;
    QSortFilterProxyModel proxy;
};

struct StandardSide
{
    StandardSide()
    {
        model.setItemRoleNames({{nameRole, "name"}, {rankRole, "rank"}, {noteRole, "note"}});
        proxy.setSourceModel(&model);
    }

    // Deletes items that were prepared but not appended. Once appended they belong to the model,
    // and the list here is empty.
    ~StandardSide() { qDeleteAll(items); }

    void prepare()
    {
        items.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i)
        {
            auto* item = new QStandardItem;
            item->setData(QString("entry %1").arg(i), nameRole);
            item->setData(i, rankRole);
            item->setData(QString("note %1").arg(i), noteRole);
            items << item;
        }
    }
    void appendEach()
    {
        for (QStandardItem* item : items)
            model.appendRow(item);
        // Forgets the pointers without deleting anything. If they stayed, the destructor would
        // delete items that the model owns.
        items.clear();
    }
    void appendBlock()
    {
        // Hands over the whole list in one call, one item per row, so the model announces a single
        // insertion instead of 10000.
        model.invisibleRootItem()->appendRows(items);
        items.clear();
    }
    void change()
    {
        int n = 0;
        for (int row : changeOrder())
        {
            // Looks in column 0 and gives null for a row without an item, so the rows must have
            // been appended first.
            QStandardItem* item = model.item(row);
            switch (n++ % 3)
            {
            case 0:
                item->setData(QStringLiteral("renamed"), nameRole);
                break;
            case 1:
                item->setData(-n, rankRole);
                break;
            default:
                item->setData(QStringLiteral("changed"), noteRole);
                break;
            }
        }
    }
    void clear() { model.clear(); }
    int rows() const { return proxy.rowCount(); }

    QList<QStandardItem*> items;
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
};

// Each iteration gets a fresh side, since appending to a filled one would measure a growing list.
// Construction, preparation and teardown happen with the clock stopped.
template <class Side> void singleAppends(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto side = std::make_unique<Side>();
        side->prepare();
        state.ResumeTiming();
        side->appendEach();
        benchmark::DoNotOptimize(side->rows());
        state.PauseTiming();
        side.reset();
        // The clock has to run again before the iteration ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
}

template <class Side> void blockAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto side = std::make_unique<Side>();
        side->prepare();
        state.ResumeTiming();
        side->appendBlock();
        benchmark::DoNotOptimize(side->rows());
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
    }
}

template <class Side> void propertyChanges(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto side = std::make_unique<Side>();
        side->prepare();
        // The rows go in while the clock is stopped, so that only the changes and the work they
        // set off in the model and proxy are timed.
        side->appendBlock();
        state.ResumeTiming();
        side->change();
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
    }
}

template <class Side> void clearAll(benchmark::State& state)
{
    size_t heap = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Read before the side exists, so the difference below takes in the models and the proxy
        // along with the rows. It is taken before clear(), which would release what is to be
        // measured.
        const size_t before = heapInUse();
        auto side = std::make_unique<Side>();
        side->prepare();
        side->appendBlock();
        heap = heapInUse() - before;
        state.ResumeTiming();
        side->clear();
        benchmark::DoNotOptimize(side->rows());
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
    }
    // Holds the value of the last iteration, as heap is overwritten on each pass; it is neither a
    // sum nor an average.
    state.counters["heap_10k_rows_bytes"] = double(heap);
}

BENCHMARK_TEMPLATE(singleAppends, NotifySide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(singleAppends, StandardSide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(blockAppend, NotifySide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(blockAppend, StandardSide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(propertyChanges, NotifySide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(propertyChanges, StandardSide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(clearAll, NotifySide)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(clearAll, StandardSide)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The program runs for hours with a warm heap; without this, glibc hands
    // freed pages back between iterations and every run pays page faults.
    // Pass --cold-heap to measure that too.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        if (std::string(argv[i]) != "--cold-heap")
            arguments.push_back(argv[i]);
    }
    // Equal counts mean that --cold-heap was not given. With it, argc is 2 but one argument is
    // left, so glibc keeps its own settings. The flag itself is not passed on to runBenchmarks.
    if (static_cast<int>(arguments.size()) == argc)
    {
        // Lets up to 512 MB of free memory stay at the top of the heap before glibc returns it to
        // the system. It has to be set before the first benchmark runs.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
    }
    return bench::runBenchmarks(static_cast<int>(arguments.size()), arguments.data());
}

#include "list_model_bench.moc"
