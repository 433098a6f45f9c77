#pragma once
// TFrmInfoSMS: how to switch on the SMS notifications in the Google Calendar settings, which the SMS
// to oneself and the alarm SMS need. OK keeps "다음에 안보이기" as the setting AlarmInfo (in the store
// and in the settings file) and opens the Google Calendar page; the close button and Esc only close.

#include "controls/SkinForm.h"

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
struct TDataStore;

class TFrmInfoSMS : public TSkinForm {
    Q_OBJECT

public:
    // Opens a page in Chrome, bringing a window whose title holds titleWord forward.
    using PageOpener = std::function<void(QWidget *caller, const std::string &url, const std::string &titleWord)>;

    explicit TFrmInfoSMS(TDataStore &store, QWidget *owner = nullptr);

    // The default opens the page with OpenInChrome.
    void SetPageOpener(PageOpener opener) { openPage_ = std::move(opener); }
    // The Google Calendar page: the Google host, "/calendar/render?tab=mc#m".
    std::string CalendarPageUrl() const;

private:
    void BtnOkClick();

    TDataStore &store_;
    PageOpener openPage_;
    QLabel *ImgHelp = nullptr;
    QCheckBox *ChkShow = nullptr;
    QPushButton *BtnOk = nullptr;
};

// Shows the help modally. Callers look at AlarmInfo themselves before.
void ShowInfoSMS(QWidget *owner, TDataStore &store, TFrmInfoSMS::PageOpener opener = {});
