#pragma once

// Curves between a slider position x in 0..100 and a value y; map and
// reverse are mutual inverses.

#include <QObject>

namespace Gui
{
namespace Qml
{

class RangeFunction : public QObject
{
    Q_OBJECT

public:
    explicit RangeFunction(QObject* parent = nullptr);

    Q_INVOKABLE virtual double map(double x) const = 0;
    Q_INVOKABLE virtual double reverse(double y) const = 0;
};

// y = a + (b - a) * x / 100.
class LinearFunc : public RangeFunction
{
    Q_OBJECT
    Q_PROPERTY(double a READ a WRITE setA NOTIFY aChanged)
    Q_PROPERTY(double b READ b WRITE setB NOTIFY bChanged)

public:
    explicit LinearFunc(double a = 0, double b = 0, QObject* parent = nullptr);

    double map(double x) const override;
    double reverse(double y) const override;

    double a() const { return m_a; }
    double b() const { return m_b; }
    void setA(double a);
    void setB(double b);

signals:
    void aChanged();
    void bChanged();

private:
    double m_a;
    double m_b;
};

// A hyperbola through (0, a) and (100, b) whose pole lies just beyond 100:
// slow growth over most of the track, steep near its end. The larger c, the
// closer the pole to 100.
class SlowGrowthHyperbole : public RangeFunction
{
    Q_OBJECT
    Q_PROPERTY(double a READ a WRITE setA NOTIFY aChanged)
    Q_PROPERTY(double b READ b WRITE setB NOTIFY bChanged)
    Q_PROPERTY(double c READ c WRITE setC NOTIFY cChanged)

public:
    explicit SlowGrowthHyperbole(double a = 0, double b = 0, double c = 1, QObject* parent = nullptr);

    double map(double x) const override;
    double reverse(double y) const override;

    double a() const { return m_a; }
    double b() const { return m_b; }
    double c() const { return m_c; }
    void setA(double a);
    void setB(double b);
    void setC(double c);
    // The pole and the offset, derived from a, b and c.
    double m() const { return m_m; }
    double n() const { return m_n; }

signals:
    void aChanged();
    void bChanged();
    void cChanged();

private:
    void recalculate();

    double m_a;
    double m_b;
    double m_c;
    double m_m = 0;
    double m_n = 0;
};

} // namespace Qml
} // namespace Gui
