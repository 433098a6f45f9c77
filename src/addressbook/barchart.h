#pragma once
// A bar chart painted with QPainter: series of bars side by side at the points' positions, a left
// axis of counts scaled to the largest value, axis titles, the bottom axis labelled per point, and a
// legend of the series' titles and colours.

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class BarSeries : public QObject {
    Q_OBJECT

public:
    BarSeries(const QString &title, const QColor &colour, QObject *parent = nullptr);

    QString Title() const { return title_; }
    void SetTitle(const QString &title);
    QColor Color() const { return colour_; }

    void Clear();
    void AddXY(double x, double y);
    const std::vector<QPointF> &Points() const { return points_; }

signals:
    void changed();

private:
    QString title_;
    QColor colour_;
    std::vector<QPointF> points_;
};

class BarChart : public QWidget {
    Q_OBJECT

public:
    explicit BarChart(QWidget *parent = nullptr);

    // A new series, drawn after (right of) the ones before; owned by the chart and found by its
    // object name.
    BarSeries *AddSeries(const QString &objectName, const QString &title, const QColor &colour);
    int SeriesCount() const { return int(series_.size()); }
    BarSeries *Series(int index) const;

    QString LeftAxisTitle() const { return leftTitle_; }
    void SetLeftAxisTitle(const QString &title);
    QString BottomAxisTitle() const { return bottomTitle_; }
    void SetBottomAxisTitle(const QString &title);

    // The label under point `index` (0 for the first point of the series); without it the point's
    // x value.
    std::function<QString(int index)> OnGetAxisLabel;
    QString AxisLabel(int index) const;

    // The top of the left axis: the largest value rounded up to its step (1, 2 or 5 times a power of
    // ten, at most ten steps); 1 when there is no value above 0.
    double AxisMaximum() const;
    double AxisStep() const;
    // Where the bars stand: their common bottom is the plot's bottom edge.
    QRect PlotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int pointCount() const;

    std::vector<BarSeries *> series_;
    QString leftTitle_, bottomTitle_;
};
