#pragma once
// TFrmHi: the information popup of reminders and notices. Its caption is the program's name;
// lines holding "[" are headings, the others plain lines. With automatic closing it closes
// itself after a minute.

#include "monitor/popupform.h"

#include <string>
#include <vector>

class QTimer;

class TFrmHi : public TPopupForm {
    Q_OBJECT

public:
    static constexpr int AutoCloseMs = 60000;

    explicit TFrmHi(QWidget *parent = nullptr);

    // Closes the popup when it fires; enabled by Fill with automatic closing.
    QTimer *TmrOff;

    void Fill(const std::vector<std::string> &lines, bool autoClose);
    void Fill(const std::string &text, bool autoClose);
    // The lines shown, joined by line breaks.
    const std::string &Text() const { return text_; }

    // TmrOff's tick.
    void TmrOffTimer();

protected:
    QString ShownText(const std::string &line) const override;
    QLabel *MakeLineLabel(const std::string &line) override;
    void Closing() override;

private:
    std::string text_;
};
