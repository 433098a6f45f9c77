#pragma once
// TFrmCalendar ("캘린더 추가" / "캘린더 수정"): the modal editor of a Google calendar: name,
// description, place, time zone and colour. A new calendar is inserted whole; a change sends only
// the members the user changed.

#include "calendar/geditor.h"
#include "controls/SkinForm.h"

#include <nlohmann/json.hpp>

#include <QImage>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TImage;
struct TPlanNode;

// The calendar colour (1..24) of a click on the palette at (x, y); 0 for a gap or outside.
int CalendarColorAt(int x, int y);
// The top-left corner of a colour's square on the palette.
QPoint CalendarColorSquare(int colorId);

class TFrmCalendar : public TSkinForm {
    Q_OBJECT

public:
    TFrmCalendar(GoogleEditContext &context, const TPlanNode *node, QWidget *parent = nullptr);

    void LoadCalendar();
    // The body of the request as the controls stand (the whole calendar).
    nlohmann::ordered_json Body() const;
    // Writes the request and sends it; true when it went out (the window then closes).
    bool BtnOkClick();
    void ImgColorMouseDown(int x, int y);
    int ChosenColor() const { return color_; }

    const TPlanNode *EditedNode;
    std::vector<std::string> TimeZones;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void nameChanged();
    void showPalette();
    void zoneKeyUp(int key);
    void pickSuggestion();

    GoogleEditContext &context_;
    QLineEdit *EdName, *EdPlace, *EdTimeZone;
    QPlainTextEdit *MmDescription;
    QListWidget *LbSuggest;
    TImage *ImgColor;
    QPushButton *BtnOk;
    QImage PinImage, palette_;
    int color_ = 6;
    nlohmann::ordered_json loaded_;
};

// Opens the editor at (x, y) kept in the work area for the calendar of node (null: a new one).
// True when the request was sent.
bool EditGoogleCalendar(QWidget *owner, GoogleEditContext &context, int x, int y, const TPlanNode *node);
