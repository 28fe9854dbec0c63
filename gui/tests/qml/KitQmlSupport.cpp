/*
 * Builds chart, list and selection models for QML tests and keeps them alive for as long as the
 * object that made them. The chart factories turn QVariantList arguments into ints, date them a
 * fixed number of seconds apart and store the model in m_plots; list and selection models go into
 * m_models. Each factory hands QML a raw pointer through kitKept, while the vectors keep the
 * ownership that the destructor ends. The remaining methods read the override cursor and single
 * pixels, write one-colour PNGs into a temporary folder and split the engine's warnings into
 * counted and printed ones.
 */
#include "KitQmlSupport.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QStringListModel>
#include <QUrl>

#include "Base/NotifySelectionModel.h"
#include "Gui/About.h"

namespace KitTest
{

namespace
{

// The kit owns what it hands out; the engine must not collect it.
QObject* kitKept(QObject* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

QList<int> kitInts(const QVariantList& values)
{
    QList<int> result;
    // An entry that is no number becomes 0 instead of being dropped, so positions still match the
    // input.
    for (const QVariant& value : values)
        result << value.toInt();
    return result;
}

QList<Gui::Qml::Plots::DatePoint> kitPoints(const QList<int>& values, const QDateTime& start, qint64 spacing)
{
    QList<Gui::Qml::Plots::DatePoint> result;
    // Point i lies spacing * i seconds after start: with a spacing of 60 the third value is dated
    // 120 seconds later.
    for (int i = 0; i < values.size(); ++i)
        result << Gui::Qml::Plots::DatePoint{values[i], start.addSecs(spacing * i)};
    return result;
}

} // namespace

// The base class gets the date of the last bar as its end: four values 3600 seconds apart end
// 10800 seconds after start. For an empty list the max with 0 keeps the end at start, not one
// spacing before it.
BarPlotModel::BarPlotModel(const QList<int>& values, const QList<int>& losses, const QDateTime& start,
                           qint64 spacing)
    : DatePlotModel(start, start.addSecs(spacing * std::max(0, values.size() - 1))), m_values(values),
      m_losses(losses), m_spacing(spacing)
{
}

Gui::Qml::Plots::DatePoint BarPlotModel::data(int lineIndex, int index) const
{
    if (lineIndex != 0 || index < 0 || index >= m_values.size())
        return {-1, QDateTime()};
    return {m_values[index], startDate().addSecs(m_spacing * index)};
}

int BarPlotModel::max() const
{
    return m_values.isEmpty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
}

int BarPlotModel::min() const
{
    return m_values.isEmpty() ? 0 : *std::min_element(m_values.begin(), m_values.end());
}

QVariantList BarPlotModel::points(const QList<int>& values) const
{
    // The dates depend on the index alone, so bar i of the losses or the growth lines up with bar
    // i of the values.
    QVariantList result;
    for (int i = 0; i < values.size(); ++i)
        result << QVariantMap{{QStringLiteral("value"), values[i]},
                              {QStringLiteral("date"), startDate().addSecs(m_spacing * i)}};
    return result;
}

QVariantList BarPlotModel::growthModel() const
{
    QList<int> growth;
    // value(i) gives 0 where the losses are shorter than the values, and a loss above the gain is
    // cut off at 0: values 5, 2, 7 with losses 1, 4 give 4, 0, 7.
    for (int i = 0; i < m_values.size(); ++i)
        growth << std::max(0, m_values[i] - m_losses.value(i));
    return points(growth);
}

Kit::~Kit()
{
    // Newest first: a selection model is its list model's child.
    while (!m_models.empty())
    {
        // Released first, so that an object with a parent is left for that parent to delete. In
        // the opposite order the list model would take its selection model along, and parent()
        // would then be called on a freed object.
        QObject* object = m_models.back().release();
        m_models.pop_back();
        if (!object->parent())
            delete object;
    }
}

QObject* Kit::activityModel(const QVariantList& following, const QVariantList& liking,
                            const QVariantList& commenting, double startMs, int spacing)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(startMs));
    // The first list alone sets the size and end date for all three lines.
    const int size = following.size();
    auto model = QSharedPointer<Gui::Qml::Plots::ActivityPlotModel>::create(
        size, start, start.addSecs(static_cast<qint64>(spacing) * std::max(0, size - 1)));
    model->addData(Gui::Qml::Plots::ActivityPlotModel::Following,
                   kitPoints(kitInts(following), start, spacing));
    model->addData(Gui::Qml::Plots::ActivityPlotModel::Liking, kitPoints(kitInts(liking), start, spacing));
    model->addData(Gui::Qml::Plots::ActivityPlotModel::Commenting,
                   kitPoints(kitInts(commenting), start, spacing));
    m_plots.push_back(model);
    return kitKept(model.data());
}

QObject* Kit::barModel(const QVariantList& values, const QVariantList& losses, double startMs, int spacing)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(startMs));
    auto model = QSharedPointer<BarPlotModel>::create(kitInts(values), kitInts(losses), start, spacing);
    m_plots.push_back(model);
    return kitKept(model.data());
}

QObject* Kit::listModel(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QString::number(i);
    m_models.push_back(std::make_unique<QStringListModel>(rows));
    return kitKept(m_models.back().get());
}

QObject* Kit::selectionModel(QObject* listModel)
{
    m_models.push_back(
        std::make_unique<Base::NotifySelectionModel>(qobject_cast<QAbstractItemModel*>(listModel)));
    return kitKept(m_models.back().get());
}

QVariant Kit::about(const QString& stage) const
{
    return QVariant::fromValue(Gui::About(stage));
}

int Kit::overrideCursorShape() const
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : -1;
}

QColor Kit::pixel(const QVariant& image, int x, int y) const
{
    return qvariant_cast<QImage>(image).pixelColor(x, y);
}

QString Kit::pictureFile(const QColor& color, int width, int height)
{
    // Made on first use; QTemporaryDir removes the folder and its pictures together with the kit.
    if (!m_files)
        m_files = std::make_unique<QTemporaryDir>();
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(color);
    const QString path =
        m_files->filePath(QStringLiteral("%1-%2x%3.png").arg(color.name()).arg(width).arg(height));
    // Saving fails, for example, when a zero width or height makes a null image.
    if (!picture.save(path))
        return QString();
    return QUrl::fromLocalFile(path).toString();
}

void Kit::quietThemeWarnings(QQmlEngine* engine)
{
    // With the engine's own output left on, it would print the held-back warnings as well, and the
    // others twice.
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine, &QQmlEngine::warnings, this,
                     [this](const QList<QQmlError>& warnings)
                     {
                         for (const QQmlError& warning : warnings)
                         {
                             const QString text = warning.description();
                             if (text.contains(QLatin1String("Unable to assign [undefined]")))
                                 ++m_themeWarnings;
                             else
                                 qWarning().noquote() << warning.toString();
                         }
                     });
}

} // namespace KitTest
