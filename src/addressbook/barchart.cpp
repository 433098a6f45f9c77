/*
 * Paints series of bars with a value axis, point labels, titles and a legend, straight from the
 * stored points at every repaint. A change to a series emits changed, which the chart connects to
 * its own update(), so callers add or clear points without asking for a repaint. AxisStep picks
 * the distance of the grid lines, AxisMaximum rounds the top up to it, and paintEvent uses both to
 * turn values into pixel heights inside PlotRect.
 */
#include "addressbook/barchart.h"

#include "core/skin.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Pixels around the plot: the left margin holds the value labels and the upright title, the top
// one the legend, the bottom one the point labels and the axis title.
constexpr int LeftMargin = 58;
constexpr int RightMargin = 14;
constexpr int TopMargin = 34;
constexpr int BottomMargin = 44;

// Colours of the window's skin: the body, and the frame of the plot.
const QColor BackColour = TColorToQColor(15921906);
const QColor WallColour = QColor(255, 255, 255);
const QColor GridColour = QColor(222, 222, 222);
const QColor AxisColour = QColor(128, 128, 128);
const QColor TextColour = QColor(45, 45, 45);

} // namespace

BarSeries::BarSeries(const QString &title, const QColor &colour, QObject *parent)
    : QObject(parent), title_(title), colour_(colour)
{
}

void BarSeries::SetTitle(const QString &title)
{
    title_ = title;
    emit changed();
}

void BarSeries::Clear()
{
    points_.clear();
    emit changed();
}

void BarSeries::AddXY(double x, double y)
{
    points_.emplace_back(x, y);
    emit changed();
}

BarChart::BarChart(QWidget *parent) : QWidget(parent)
{
    setFont(UiFont(8));
}

BarSeries *BarChart::AddSeries(const QString &objectName, const QString &title, const QColor &colour)
{
    // The chart is the QObject parent and deletes the series with itself; series_ holds plain
    // pointers, so a series must not be deleted elsewhere while the chart lives.
    auto *series = new BarSeries(title, colour, this);
    series->setObjectName(objectName);
    connect(series, &BarSeries::changed, this, qOverload<>(&QWidget::update));
    series_.push_back(series);
    update();
    return series;
}

BarSeries *BarChart::Series(int index) const
{
    return index >= 0 && index < SeriesCount() ? series_[std::size_t(index)] : nullptr;
}

void BarChart::SetLeftAxisTitle(const QString &title)
{
    leftTitle_ = title;
    update();
}

void BarChart::SetBottomAxisTitle(const QString &title)
{
    bottomTitle_ = title;
    update();
}

QString BarChart::AxisLabel(int index) const
{
    // A set callback gets the index without a range check. Otherwise the first series long enough
    // to have the point gives the label, and the text is empty if none is.
    if (OnGetAxisLabel) return OnGetAxisLabel(index);
    for (const BarSeries *s : series_)
        if (index >= 0 && index < int(s->Points().size())) return QString::number(s->Points()[std::size_t(index)].x());
    return {};
}

double BarChart::AxisStep() const
{
    // For a largest value of 37, step 1 needs 37 steps and step 2 needs 19, while 5 needs 8 and is
    // taken. Infinite values are left out because the search below would not end with them.
    double top = 0;
    for (const BarSeries *s : series_)
        for (const QPointF &p : s->Points())
            if (std::isfinite(p.y())) top = std::max(top, p.y());
    if (top <= 0) return 1;
    // The smallest of 1, 2, 5, 10, 20, ... that needs at most ten steps.
    for (double power = 1;; power *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (std::ceil(top / (m * power)) <= 10) return m * power;
}

double BarChart::AxisMaximum() const
{
    double top = 0;
    for (const BarSeries *s : series_)
        for (const QPointF &p : s->Points())
            if (std::isfinite(p.y())) top = std::max(top, p.y());
    const double step = AxisStep();
    // 37 with step 5 gives 40. The result is above 0 even without points, which paintEvent relies
    // on when it divides by it.
    return top <= 0 ? step : std::ceil(top / step) * step;
}

QRect BarChart::PlotRect() const
{
    return QRect(LeftMargin, TopMargin, std::max(1, width() - LeftMargin - RightMargin),
                 std::max(1, height() - TopMargin - BottomMargin));
}

int BarChart::pointCount() const
{
    std::size_t n = 0;
    for (const BarSeries *s : series_) n = std::max(n, s->Points().size());
    return int(n);
}

void BarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), BackColour);
    const QRect plot = PlotRect();
    const QFontMetrics metrics(font());

    // The wall and the value grid with its labels.
    p.fillRect(plot, WallColour);
    const double top = AxisMaximum(), step = AxisStep();
    // The half step of slack keeps the top line when i * step comes out slightly above top through
    // rounding.
    for (int i = 0; i * step <= top + step / 2; ++i) {
        const double value = i * step;
        // QRect::bottom() is the last pixel row inside the plot, so the base line of value 0 is
        // one below it.
        const int y = plot.bottom() + 1 - int(std::lround(value / top * plot.height()));
        p.setPen(GridColour);
        if (i > 0) p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(TextColour);
        const QString label = QString::number(value);
        p.drawText(QRect(0, y - metrics.height() / 2, plot.left() - 6, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }

    // The bars: each point has a slot, its series' bars stand side by side in its middle.
    const int points = pointCount();
    const int count = SeriesCount();
    if (points > 0 && count > 0) {
        const double slot = double(plot.width()) / points;
        const double group = slot * 0.7;
        const double bar = group / count;
        for (int k = 0; k < count; ++k) {
            const BarSeries *s = series_[std::size_t(k)];
            for (std::size_t i = 0; i < s->Points().size(); ++i) {
                const double value = s->Points()[i].y();
                // Written as a negation so that NaN is skipped too; an infinite value passes and
                // is capped at top below.
                if (!(value > 0)) continue;
                const int h = int(std::lround(std::min(value, top) / top * plot.height()));
                if (h <= 0) continue;
                // With a slot of 100 and two series the group is 70 wide and starts 15 into the
                // slot, each bar taking 35. Both edges are rounded from the same formula, so
                // neighbouring bars meet without a gap.
                const int x0 = plot.left() + int(std::lround(slot * double(i) + (slot - group) / 2 + bar * k));
                const int x1 = plot.left() + int(std::lround(slot * double(i) + (slot - group) / 2 + bar * (k + 1)));
                const QRect r(x0, plot.bottom() + 1 - h, std::max(1, x1 - x0), h);
                p.fillRect(r, s->Color());
                p.setPen(s->Color().darker(150));
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
        // The labels under the slots.
        p.setPen(TextColour);
        for (int i = 0; i < points; ++i) {
            const int x0 = plot.left() + int(std::lround(slot * i));
            p.drawText(QRect(x0, plot.bottom() + 4, int(std::lround(slot)), metrics.height()), Qt::AlignCenter,
                       AxisLabel(i));
        }
    }

    // The axes.
    p.setPen(AxisColour);
    p.drawLine(plot.left() - 1, plot.top(), plot.left() - 1, plot.bottom() + 1);
    p.drawLine(plot.left() - 1, plot.bottom() + 1, plot.right(), plot.bottom() + 1);

    // The titles: the bottom one centred under the labels, the left one upright along the axis.
    p.setPen(TextColour);
    p.drawText(QRect(plot.left(), plot.bottom() + 6 + metrics.height(), plot.width(), metrics.height() + 4),
               Qt::AlignCenter, bottomTitle_);
    // The turned coordinates are for this title alone; the legend below needs the widget's own
    // again.
    p.save();
    p.translate(12, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -metrics.height() / 2 - 2, plot.height(), metrics.height() + 4),
               Qt::AlignCenter, leftTitle_);
    p.restore();

    // The legend, at the top right above the plot.
    int x = plot.right();
    // Laid out from the right edge leftwards, hence in reverse, so that the first series ends up
    // leftmost.
    for (auto it = series_.rbegin(); it != series_.rend(); ++it) {
        const BarSeries *s = *it;
        const int textWidth = metrics.horizontalAdvance(s->Title());
        x -= textWidth;
        p.setPen(TextColour);
        p.drawText(QRect(x, 8, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, s->Title());
        x -= 16;
        const QRect swatch(x, 11, 11, 11);
        p.fillRect(swatch, s->Color());
        p.setPen(s->Color().darker(150));
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        x -= 14;
    }
}
