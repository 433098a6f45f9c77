/*
 * Gives the popup base its reading of a line: Fill passes the lines to FillLines, which calls back
 * ShownText to measure them and MakeLineLabel for each line after the first.
 */
#include "monitor/newpop.h"

#include "controls/EzPanel.h"
#include "core/uihelpers.h"
#include "platform/text.h"

TFrmPopup::TFrmPopup(QWidget *parent)
    : TPopupForm(parent), OpenLink([](const QString &address) { OpenInExplorer(text::us(address)); })
{
    setObjectName(QStringLiteral("TFrmPopup"));
}

void TFrmPopup::Fill(const std::string &title, const std::vector<std::string> &lines)
{
    title_ = title;
    setWindowTitle(text::qs(title));
    FillLines(lines);
}

QString TFrmPopup::ShownText(const std::string &line) const
{
    return text::qs(line.substr(0, line.find('|')));
}

QLabel *TFrmPopup::MakeLineLabel(const std::string &line)
{
    const auto bar = line.find('|');
    if (bar == std::string::npos && line.find('[') != std::string::npos)
        return MakeHeadingLabel(text::qs(line));
    const QString address = bar == std::string::npos ? QString() : text::qs(line.substr(bar + 1));
    auto *link = new TLinkLabel(ShownText(line), address, PnlMain);
    link->OnClick = [this](const QString &target) {
        // OpenLink is looked up at the click; a line with neither "|" nor "[" has an empty
        // address, so clicking it does nothing.
        if (OpenLink && !target.isEmpty())
            OpenLink(target);
    };
    return link;
}
