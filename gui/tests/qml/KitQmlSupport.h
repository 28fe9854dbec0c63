#pragma once

// Helpers the kit's QML tests and its gallery reach as the context property
// "kit": chart models, list and selection models, the application-wide
// cursor, pixels of grabbed images and a filter for the warnings that
// controls give under the theme they were not written for.

#include <memory>
#include <vector>

#include <QColor>
#include <QObject>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include "Gui/Qml/Plots/DatePlotModel.h"

class QItemSelectionModel;
class QQmlEngine;
class QStringListModel;

namespace KitTest
{

// Dated bars for the bar charts: "values", "gainModel", "lossModel" and
// "growthModel", each a list of {value, date}.
class BarPlotModel : public Gui::Qml::Plots::DatePlotModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantList values READ values CONSTANT)
    Q_PROPERTY(QVariantList gainModel READ gainModel CONSTANT)
    Q_PROPERTY(QVariantList lossModel READ lossModel CONSTANT)
    Q_PROPERTY(QVariantList growthModel READ growthModel CONSTANT)

public:
    BarPlotModel(const QList<int>& values, const QList<int>& losses, const QDateTime& start, qint64 spacing);

    int size() const override { return m_values.size(); }
    int lineCount() const override { return 1; }
    Gui::Qml::Plots::DatePoint data(int lineIndex, int index) const override;
    int max() const override;
    int min() const override;
    bool isPrepared() const override { return true; }

    QVariantList values() const { return points(m_values); }
    QVariantList gainModel() const { return points(m_values); }
    QVariantList lossModel() const { return points(m_losses); }
    QVariantList growthModel() const;

private:
    QVariantList points(const QList<int>& values) const;

    QList<int> m_values;
    QList<int> m_losses;
    qint64 m_spacing;
};

class Kit : public QObject
{
    Q_OBJECT

public:
    ~Kit() override;

    // Holds back the engine's warnings about members the current theme does
    // not define (controls are written for "tandrel"); every other warning
    // is still printed.
    void quietThemeWarnings(QQmlEngine* engine);

    // Three activity lines of the same length, one point a spacing apart
    // from startMs (milliseconds since the epoch).
    Q_INVOKABLE QObject* activityModel(const QVariantList& following, const QVariantList& liking,
                                       const QVariantList& commenting, double startMs, int spacing);
    Q_INVOKABLE QObject* barModel(const QVariantList& values, const QVariantList& losses, double startMs,
                                  int spacing);
    // A list model of count rows and a selection model over it.
    Q_INVOKABLE QObject* listModel(int count);
    Q_INVOKABLE QObject* selectionModel(QObject* listModel);
    Q_INVOKABLE QVariant about(const QString& stage) const;
    // The shape of the application-wide override cursor, -1 without one.
    Q_INVOKABLE int overrideCursorShape() const;
    Q_INVOKABLE QColor pixel(const QVariant& image, int x, int y) const;
    // A PNG of one colour in a folder the kit keeps, as a file URL: an Image
    // loads it as it loads a downloaded picture.
    Q_INVOKABLE QString pictureFile(const QColor& color, int width, int height);
    Q_INVOKABLE int themeWarnings() const { return m_themeWarnings; }

private:
    int m_themeWarnings = 0;
    std::unique_ptr<QTemporaryDir> m_files;
    std::vector<QSharedPointer<Gui::Qml::Plots::DatePlotModel>> m_plots;
    std::vector<std::unique_ptr<QObject>> m_models;
};

} // namespace KitTest
