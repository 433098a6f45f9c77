/*
 * Fills a popup with lines of text and, when asked, starts a timer that closes it. The joined text
 * is kept for Text() while the base class lays the lines out through MakeLineLabel.
 */
#include "monitor/hi.h"

#include "controls/EzPanel.h"
#include "platform/text.h"

#include <QTimer>

TFrmHi::TFrmHi(QWidget *parent) : TPopupForm(parent), TmrOff(new QTimer(this))
{
    setObjectName(QStringLiteral("TFrmHi"));
    TmrOff->setObjectName(QStringLiteral("TmrOff"));
    TmrOff->setInterval(AutoCloseMs);
    connect(TmrOff, &QTimer::timeout, this, &TFrmHi::TmrOffTimer);
}

void TFrmHi::Fill(const std::vector<std::string> &lines, bool autoClose)
{
    text_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        text_ += (i > 0 ? "\n" : "") + lines[i];
    FillLines(lines);
    // Starting a timer that already runs begins its interval anew, so a refill gets the full
    // minute.
    if (autoClose)
        TmrOff->start();
}

void TFrmHi::Fill(const std::string &text, bool autoClose)
{
    Fill(std::vector<std::string>{text}, autoClose);
}

void TFrmHi::TmrOffTimer()
{
    // The timer repeats by default; it is stopped first so that it cannot tick again during the
    // closing.
    TmrOff->stop();
    ClosePopup();
}

QString TFrmHi::ShownText(const std::string &line) const
{
    return text::qs(line);
}

QLabel *TFrmHi::MakeLineLabel(const std::string &line)
{
    // A bracket anywhere in the line makes it a heading, not only one at its start.
    if (line.find('[') != std::string::npos)
        return MakeHeadingLabel(text::qs(line));
    auto *label = new QLabel(PnlMain);
    // Plain text keeps angle brackets in a line from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text::qs(line));
    return label;
}

void TFrmHi::Closing()
{
    TmrOff->stop();
}
