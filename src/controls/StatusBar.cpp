/*
 * Keeps a row of framed labels in a status bar, addressed by index through Panel, whose null
 * result lets the other methods pass over an index out of range.
 */
#include "controls/StatusBar.h"

#include "platform/text.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

TStatusBar::TStatusBar(QWidget *parent, int panels) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    SetPanelCount(panels);
}

void TStatusBar::SetPanelCount(int count)
{
    count = std::max(count, 0);
    // Shrinking drops panels from the right end, so the remaining ones keep their index, text and
    // width. A negative count empties the bar.
    while (int(panels_.size()) > count) {
        delete panels_.back();
        panels_.pop_back();
    }
    while (int(panels_.size()) < count) {
        auto *panel = new QLabel(this);
        // Text that looks like markup is shown literally.
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        // Named before it is added, so the first label is "Panel0".
        panel->setObjectName(QStringLiteral("Panel%1").arg(panels_.size()));
        addWidget(panel);
        panels_.push_back(panel);
    }
}

QLabel *TStatusBar::Panel(int index) const
{
    return index >= 0 && index < int(panels_.size()) ? panels_[std::size_t(index)] : nullptr;
}

QString TStatusBar::PanelText(int index) const
{
    const QLabel *panel = Panel(index);
    return panel ? panel->text() : QString();
}

void TStatusBar::SetPanelText(int index, const QString &text)
{
    if (QLabel *panel = Panel(index)) panel->setText(text);
}

int TStatusBar::PanelWidth(int index) const
{
    const QLabel *panel = Panel(index);
    // A fixed width sets the minimum width too, so this reads back what SetPanelWidth or
    // SetStatusText set.
    return panel ? panel->minimumWidth() : 0;
}

void TStatusBar::SetPanelWidth(int index, int width)
{
    if (QLabel *panel = Panel(index)) panel->setFixedWidth(std::max(width, 0));
}

// Does nothing for a null bar or an unknown panel. The width follows the panel's own font.
void SetStatusText(TStatusBar *statusBar, int index, const QString &text)
{
    QLabel *panel = statusBar ? statusBar->Panel(index) : nullptr;
    if (!panel) return;
    panel->setText(text);
    // The two digits' width leaves room for the panel's frame.
    panel->setFixedWidth(panel->fontMetrics().horizontalAdvance(text + QStringLiteral("00")));
}

void SetStatusText(TStatusBar *statusBar, int index, std::string_view utf8)
{
    SetStatusText(statusBar, index, text::qs(utf8));
}
