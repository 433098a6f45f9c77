#pragma once
// TFrmPopup: the alert popup. Its caption is the alert's title; its lines are headings
// ("[cafe name]", "[notification type]") and link lines ("text|address") that open the page of
// the article or cafe.

#include "monitor/popupform.h"

#include <functional>
#include <string>
#include <vector>

class TFrmPopup : public TPopupForm {
    Q_OBJECT

public:
    explicit TFrmPopup(QWidget *parent = nullptr);

    // How a link line opens its address: in the program's browser windows, reusing one that shows
    // the page (OpenInExplorer), unless replaced before Fill.
    std::function<void(const QString &address)> OpenLink;

    // The title becomes the caption of the skin; the lines are laid out (a line holding "[" and
    // no "|" is a heading, any other line a link showing its text before the first "|").
    void Fill(const std::string &title, const std::vector<std::string> &lines);
    const std::string &Title() const { return title_; }

protected:
    QString ShownText(const std::string &line) const override;
    QLabel *MakeLineLabel(const std::string &line) override;

private:
    std::string title_;
};
