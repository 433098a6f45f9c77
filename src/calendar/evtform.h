#pragma once
// TFrmEvent ("이벤트 추가" / "이벤트 수정"): the modal editor of one Google Calendar event: its
// calendar, title, start and end (all day, or half-hour steps in a time zone), recurrence, place,
// description, attendees, colour and two reminders. A new event is inserted whole; a change sends
// only the members the user changed, and keeps what the editor does not show (further reminders,
// recurrence lines beside the rule, the attendees' answers).

#include "calendar/geditor.h"
#include "controls/SkinForm.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;
class TImage;
struct TGoogleItem;

struct TCalendarChoice {
    std::string Id;
    std::string Name;
    int Color = 0; // 0xRRGGBB
};

struct TEventAlarm {
    std::string Method; // "문자전송", "이메일", "팝업"
    double Amount = 0;
    std::string Unit;   // "분", "시간", "일", "주"
};

// The alarm of a reminder override ("sms"/"email"/"popup" and its minutes); false for another method.
bool AlarmOfOverride(const std::string &method, int minutes, TEventAlarm &alarm);
// The minutes of an alarm, rounded half to even.
int AlarmMinutes(const TEventAlarm &alarm);
// The event colour (1-based) of a click on the palette at (x, y); 0 for a gap, outside, or beyond
// the palette's colours.
int EventColorAt(int x, int y, int colours);

class TFrmEvent : public TSkinForm {
    Q_OBJECT

public:
    TFrmEvent(GoogleEditContext &context, const std::string &requestedCalendarId, const TGoogleItem *item,
              QWidget *parent = nullptr);

    void LoadEvent();
    // The whole event as the controls stand.
    nlohmann::ordered_json Body() const;
    bool BtnOkClick();

    // The reminder grid: a finished edit of (column, row), as typed or chosen.
    void HygAlarmSetText(int column, int row, const std::string &text);
    void HygAlarmDelete(int row);
    bool AddAlarm(const std::string &method, const std::string &amount, const std::string &unit);
    void ChkDayClick();
    void ChkRepeatClick();
    void BtnTimeClick();
    void EndTimeCheck();
    void ImgColorMouseDown(int x, int y);
    void ImgClrCalClick();

    const TGoogleItem *EditedItem;
    std::vector<TCalendarChoice> Calendars;
    std::vector<TEventAlarm> Alarms;
    std::vector<std::string> TimeZones;
    std::string RecurrenceRule;
    int Sequence = 0;
    int PendingColorId = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fillAlarmGrid();
    void showColors();
    void zoneKeyUp(int key);
    double startTime() const;
    double endTime() const;

    GoogleEditContext &context_;
    QComboBox *CbCalendar, *CbStartTime, *CbFinalTime;
    QLineEdit *EdName, *EdTimeZone, *EdRepeat, *EdPlace, *EdAttendee;
    QDateEdit *DateStart, *DateFinal, *DateBase;
    QCheckBox *ChkDay, *ChkRepeat;
    QPushButton *BtnTime, *BtnCal, *BtnDay, *BtnCalClose, *BtnOk;
    QListWidget *LbSuggest;
    QPlainTextEdit *MmDescription;
    TImage *ImgClrCal, *ImgColor;
    QTableWidget *HygAlarm;
    QWidget *PnlCal;
    QSpinBox *EdOff;
    QImage PinImage, palette_;
    int paletteColours_ = 11;

    // What the editor does not show, kept for the request.
    nlohmann::ordered_json otherRecurrence_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json otherOverrides_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json attendees_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json loaded_;
    bool filling_ = false;
};

bool EditGoogleEvent(QWidget *owner, GoogleEditContext &context, const std::string &calendarId, int x,
                     const TGoogleItem *item, int y);
