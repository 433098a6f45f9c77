/*
 * Builds the event dialog in code, fills it from cached Google Calendar data and turns its
 * controls back into request JSON. EditGoogleEvent constructs the form, places it, calls LoadEvent
 * and runs it modally. LoadEvent ends by storing Body() in loaded_, and BtnOkClick compares a
 * second Body() with that snapshot to find what changed, so LoadEvent must run before OK can be
 * used on an existing event. Alarms, RecurrenceRule and PendingColorId hold the state; the grid,
 * the repeat text and the colour images are redrawn from them. Times are day numbers with a
 * fraction, in steps of 1/48 day.
 */
#include "calendar/evtform.h"

#include "calendar/gcache.h"
#include "calendar/gtimezone.h"
#include "calendar/recurr.h"
#include "calendar/rrule.h"
#include "calendar/timeselect.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>
#include <cstdlib>

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr unsigned SkinShadow = 2960685, SkinFrame = 12615680, SkinBody = 15921906;
constexpr const char *DefaultZone = "Asia/Seoul";
constexpr const char *AttendeeHint = "이메일;이메일;.. 형식으로 입력하세요.";
const char *const Methods[] = {"문자전송", "이메일", "팝업"};
const char *const Units[] = {"분", "시간", "일", "주"};

// A missing member, a member that is not a string and a value that is not an object all give "",
// so callers cannot tell absent from empty.
std::string str(const ordered_json &j, const char *name)
{
    if (!j.is_object()) return {};
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An invalid date counts as day 0 instead of failing.
double dayOf(const QDate &d)
{
    return dt::fromQDate(d).value_or(0);
}

// %g drops trailing zeros, so 30 shows as "30" and 1.5 as "1.5" in the grid.
std::string amountText(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Accepts a number or a string because Body writes minutes as a string. A missing value arrives as
// JSON null and gives 0, as does text that does not start with a number.
int minutesOf(const ordered_json &m)
{
    if (m.is_number()) return m.get<int>();
    if (m.is_string()) return std::atoi(m.get<std::string>().c_str());
    return 0;
}

} // namespace

bool AlarmOfOverride(const std::string &method, int m, TEventAlarm &alarm)
{
    // An unknown method returns before the alarm is touched, and LoadEvent then keeps that
    // override in otherOverrides_.
    if (method == "sms") alarm.Method = Methods[0];
    else if (method == "email") alarm.Method = Methods[1];
    else if (method == "popup") alarm.Method = Methods[2];
    else return false;
    // Picks the largest unit that divides the minutes exactly, but a single whole unit stays in
    // the smaller one because the tests use > and not >=. So 120 becomes 2 시간 and 20160 becomes 2
    // 주, while 60 stays 60 분, 1440 becomes 24 시간 and 10080 becomes 7 일. 90 has no exact hour and
    // stays 90 분.
    if (m > 10080 && m % 10080 == 0) alarm.Amount = m / 10080, alarm.Unit = "주";
    else if (m > 1440 && m % 1440 == 0) alarm.Amount = m / 1440, alarm.Unit = "일";
    else if (m > 60 && m % 60 == 0) alarm.Amount = m / 60, alarm.Unit = "시간";
    else alarm.Amount = m, alarm.Unit = "분";
    return true;
}

// Inverse of AlarmOfOverride for the amounts it produces. A unit that is none of the three tested
// here counts as minutes, which matters because the grid accepts free text.
int AlarmMinutes(const TEventAlarm &a)
{
    double m = a.Amount;
    if (a.Unit == "시간") m *= 60;
    else if (a.Unit == "일") m *= 60 * 24;
    else if (a.Unit == "주") m *= 60 * 24 * 7;
    // Fractions are possible because the amount is a double: 1.5 시간 gives 90, while 2.5 분 gives 2
    // and 3.5 분 gives 4.
    return int(std::nearbyint(m));
}

// The palette is one row of 16 pixel squares, 23 pixels apart, with the first at (9, 6). For x =
// 60 the offset is 51: 51 % 23 = 5 lies inside a square and 51 / 23 + 1 = 3 is the colour. For x =
// 30 the offset 21 is past pixel 15, so it is a gap. showColors uses the same numbers to place the
// pin, so change both together.
int EventColorAt(int x, int y, int colours)
{
    if (x < 9 || y < 6 || x + y < 15) return 0;
    if ((x - 9) % 23 > 15 || (y - 6) % 20 > 15 || y - 6 >= 16) return 0;
    const int c = (x - 9) / 23 + 1;
    return c <= colours ? c : 0;
}

// Keeps the context by reference and the item by pointer until OK is pressed, so both must outlive
// the form. A null item means a new event. Initial values are set before the signals are
// connected, so that the handlers do not react to them.
TFrmEvent::TFrmEvent(GoogleEditContext &context, const std::string &requestedCalendarId, const TGoogleItem *item,
                     QWidget *parent)
    : TSkinForm(parent), EditedItem(item), context_(context)
{
    setObjectName("TFrmEvent");
    setWindowTitle(QStringLiteral("이벤트 추가"));
    setFixedSize(374, 562);
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton);
    // keyPressEvent handles Escape itself, since the key must first close an open zone list before
    // it may close the form.
    EscCloses = false;
    auto label = [this](const char *text, int x, int y, int w = 66) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(x, y, w, 22);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    auto edit = [this](const char *name, int x, int y, int w) {
        auto *e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMaxLength(80);
        e->setGeometry(x, y, w, 22);
        return e;
    };
    auto date = [this](const char *name, int x, int y, QWidget *parent) {
        auto *d = new QDateEdit(parent);
        d->setObjectName(name);
        d->setDisplayFormat("yyyy.MM.dd");
        d->setCalendarPopup(true);
        d->setGeometry(x, y, 104, 22);
        return d;
    };
    const int L = 80;
    label("캘린더 :", 8, 40);
    label("일정이름 :", 8, 68);
    label("시작 :", 8, 96);
    label("종료 :", 8, 124);
    label("시간대 :", 8, 152);
    label("반복 :", 8, 180);
    label("장소 :", 8, 208);
    label("설명 :", 8, 236);
    label("참석자 :", 8, 328);
    label("색 :", 8, 358);
    label("알림 :", 8, 392);
    CbCalendar = new QComboBox(this);
    CbCalendar->setObjectName("CbCalendar");
    CbCalendar->setGeometry(L, 40, 254, 22);
    ImgClrCal = new TImage(this);
    ImgClrCal->setObjectName("ImgClrCal");
    ImgClrCal->setGeometry(L + 262, 43, 16, 16);
    // The images have no click signal connected here; their mouse presses arrive through
    // eventFilter.
    ImgClrCal->installEventFilter(this);
    EdName = edit("EdName", L, 68, 280);
    DateStart = date("DateStart", L, 96, this);
    CbStartTime = new QComboBox(this);
    CbStartTime->setObjectName("CbStartTime");
    CbStartTime->setGeometry(L + 108, 96, 90, 22);
    DateFinal = date("DateFinal", L, 124, this);
    CbFinalTime = new QComboBox(this);
    CbFinalTime->setObjectName("CbFinalTime");
    CbFinalTime->setGeometry(L + 108, 124, 90, 22);
    // The position in the list is the time: entry s stands for s/48 of a day, so entry 19 is 9:30.
    // startTime, endTime and the start handler rely on this, so the entries must stay 48 and in
    // order.
    for (int s = 0; s < 48; ++s) {
        const QString t = QString::fromStdString(dt::formatDateTime("ampm hh:nn", s / 48.0));
        CbStartTime->addItem(t);
        CbFinalTime->addItem(t);
    }
    // Matches the ticked all-day box below. Setting that box in code does not emit clicked, so the
    // dependent controls have to be set by hand.
    CbStartTime->setEnabled(false);
    CbFinalTime->setEnabled(false);
    ChkDay = new QCheckBox(QStringLiteral("종일"), this);
    ChkDay->setObjectName("ChkDay");
    ChkDay->setChecked(true);
    ChkDay->setGeometry(L + 204, 96, 56, 22);
    BtnTime = new QPushButton(this);
    BtnTime->setObjectName("BtnTime");
    BtnTime->setToolTip(QStringLiteral("시간 설정 그래프"));
    BtnTime->setGeometry(L + 204, 124, 24, 22);
    BtnTime->setEnabled(false);
    BtnCal = new QPushButton(QStringLiteral("날짜계산"), this);
    BtnCal->setObjectName("BtnCal");
    BtnCal->setGeometry(L + 232, 124, 48, 22);
    QImage pic;
    if (LoadResourcePng("IMAGE_CHART", pic)) BtnTime->setIcon(QPixmap::fromImage(pic));
    EdTimeZone = edit("EdTimeZone", L, 152, 280);
    EdTimeZone->setText(QString::fromLatin1(DefaultZone));
    ChkRepeat = new QCheckBox(this);
    ChkRepeat->setObjectName("ChkRepeat");
    ChkRepeat->setGeometry(L, 180, 20, 22);
    EdRepeat = edit("EdRepeat", L + 22, 180, 258);
    // Shows a description of RecurrenceRule, not the rule itself, so it must not be edited as
    // text.
    EdRepeat->setReadOnly(true);
    EdPlace = edit("EdPlace", L, 208, 280);
    MmDescription = new QPlainTextEdit(this);
    MmDescription->setObjectName("MmDescription");
    MmDescription->setGeometry(L, 236, 280, 84);
    EdAttendee = edit("EdAttendee", L, 328, 280);
    // The hint is real text in the field, not a placeholder. Body and eventFilter therefore
    // compare the text with it, to avoid sending it and to clear it on focus.
    EdAttendee->setText(QString::fromUtf8(AttendeeHint));
    EdAttendee->setToolTip(QString::fromUtf8(AttendeeHint));
    ImgColor = new TImage(this);
    ImgColor->setObjectName("ImgColor");
    ImgColor->setGeometry(L, 356, 264, 28);
    ImgColor->installEventFilter(this);
    // The two rows match the limit of two entries that AddAlarm and LoadEvent keep in Alarms.
    HygAlarm = new QTableWidget(2, 4, this);
    HygAlarm->setObjectName("HygAlarm");
    HygAlarm->setHorizontalHeaderLabels({"방법", "발생전", "단위", "삭제"});
    HygAlarm->verticalHeader()->hide();
    HygAlarm->setGeometry(L, 392, 280, 84);
    for (int c = 0; c < 4; ++c) HygAlarm->setColumnWidth(c, c == 3 ? 50 : 74);
    LbSuggest = new QListWidget(this);
    LbSuggest->setObjectName("LbSuggest");
    // Placed directly under the zone field (152 + 22 = 174), covering the controls below while it
    // is shown.
    LbSuggest->setGeometry(L, 174, 280, 120);
    LbSuggest->hide();
    LbSuggest->installEventFilter(this);
    BtnOk = MakeOkButton(this, QRect(137, 520, 100, 28));

    PnlCal = new QWidget(this);
    PnlCal->setObjectName("PnlCal");
    PnlCal->setGeometry(L + 100, 150, 152, 107);
    PnlCal->setAutoFillBackground(true);
    DateBase = date("DateBase", 6, 8, PnlCal);
    auto *from = new QLabel(QStringLiteral("부터"), PnlCal);
    from->setGeometry(114, 8, 34, 22);
    EdOff = new QSpinBox(PnlCal);
    EdOff->setObjectName("EdOff");
    // Counting starts at 1 because the base date itself is day 1.
    EdOff->setRange(1, 100000);
    EdOff->setValue(100);
    EdOff->setGeometry(6, 40, 80, 22);
    auto *nth = new QLabel(QStringLiteral("일째 날"), PnlCal);
    nth->setGeometry(90, 40, 60, 22);
    BtnDay = new QPushButton(QStringLiteral("계산"), PnlCal);
    BtnDay->setObjectName("BtnDay");
    BtnDay->setGeometry(6, 72, 60, 24);
    BtnCalClose = new QPushButton(QStringLiteral("닫기"), PnlCal);
    BtnCalClose->setObjectName("BtnCalClose");
    BtnCalClose->setGeometry(86, 72, 60, 24);
    PnlCal->hide();

    for (QWidget *w : std::initializer_list<QWidget *>{CbCalendar, EdName, DateStart, DateFinal, CbStartTime,
                                                      CbFinalTime, EdTimeZone, EdPlace, MmDescription, EdAttendee})
        ColourOnFocus(w);
    SetImeMode(true, EdName);
    SetImeMode(true, EdPlace);
    SetImeMode(true, MmDescription);
    SetImeMode(false, EdTimeZone);
    SetImeMode(false, EdAttendee);
    EdTimeZone->installEventFilter(this);
    EdAttendee->installEventFilter(this);
    LoadResourcePng("IMAGE_PIN", PinImage);
    TimeZones = GoogleTimeZones();
    palette_ = QImage(QString::fromStdString(context_.Client.DataFolder() + "evtcolors.dat"));
    // Without a readable palette file a white strip of the same size as ImgColor stands in, so
    // showColors still has an image to draw on.
    if (palette_.isNull()) {
        palette_ = QImage(264, 28, QImage::Format_RGB32);
        palette_.fill(Qt::white);
    }
    // QPainter cannot draw on palette-indexed images, and showColors paints the pin on a copy of
    // this one.
    palette_ = palette_.convertToFormat(QImage::Format_RGB32);
    // The count limits which squares can be clicked. If the file or its "event" object is missing,
    // the default from the header stays.
    if (const auto colours = ReadDataJson(context_.Client, "clr_event.txt"))
        if (const auto ev = colours->find("event"); ev != colours->end() && ev->is_object())
            paletteColours_ = int(ev->size());

    // The calendars the user may write to: no holidays, not the contacts' calendar.
    if (const auto list = ReadDataJson(context_.Client, CalendarListFile))
        if (const auto items = list->find("items"); items != list->end() && items->is_array())
            for (const auto &e : *items) {
                const std::string id = str(e, "id"), summary = str(e, "summary");
                if (id.empty() || id.find("holiday") != std::string::npos ||
                    summary.find("주소록 친구") != std::string::npos)
                    continue;
                const std::string bg = str(e, "backgroundColor");
                // The text must be '#' and six hex digits; the number is read from after the '#'.
                // "#0088aa" gives 0x0088AA, and text of another length gives 0, which is black.
                const int colour = bg.size() == 7 ? int(std::strtol(bg.c_str() + 1, nullptr, 16)) : 0;
                // Calendars and the combo box are filled in step, because the box's index is used
                // directly as an index into Calendars.
                Calendars.push_back({id, CalendarTitle(summary, context_.GoogleId, context_.GoogleDisplayName), colour});
                CbCalendar->addItem(QString::fromStdString(Calendars.back().Name));
            }
    // An id that is not in the list falls back to the first calendar. With no calendars the index
    // is -1, which showColors draws as white and BtnOkClick refuses.
    int chosen = 0;
    for (std::size_t i = 0; i < Calendars.size(); ++i)
        if (Calendars[i].Id == requestedCalendarId) chosen = int(i);
    CbCalendar->setCurrentIndex(Calendars.empty() ? -1 : chosen);
    SetDateAndHalfHour(DateStart, CbStartTime, context_.NewItemDate);
    // A new event lasts one hour by default: 1/24 of a day, or two list entries.
    SetDateAndHalfHour(DateFinal, CbFinalTime, context_.NewItemDate + 1.0 / 24);

    // A title of blanks turns OK off. BtnOkClick tests the title again, since this runs only when
    // the text changes.
    connect(EdName, &QLineEdit::textChanged, this, [this] { BtnOk->setEnabled(!EdName->text().trimmed().isEmpty()); });
    // Moving the start pulls the end to the same day, so a longer span has to be chosen again.
    // LoadEvent blocks this signal for that reason.
    connect(DateStart, &QDateEdit::dateChanged, this, [this] {
        DateFinal->setDate(DateStart->date());
        EndTimeCheck();
    });
    // An end before the start is moved back to the start. That setDate enters this handler again,
    // but the dates are then equal and it stops.
    connect(DateFinal, &QDateEdit::dateChanged, this, [this] {
        if (DateStart->date() > DateFinal->date()) DateFinal->setDate(DateStart->date());
        EndTimeCheck();
    });
    // The end follows half an hour after the start. The last entry, 47 (23:30), has no successor,
    // so both stay equal and Body extends the end to midnight. activated fires for the user's
    // choice and not for setCurrentIndex, so changes from code do not come here.
    connect(CbStartTime, &QComboBox::activated, this, [this](int s) {
        CbFinalTime->setCurrentIndex(s == 47 ? 47 : s + 1);
        EndTimeCheck();
    });
    connect(CbFinalTime, &QComboBox::activated, this, [this] { EndTimeCheck(); });
    connect(CbCalendar, &QComboBox::currentIndexChanged, this, [this] { showColors(); });
    connect(ChkDay, &QCheckBox::clicked, this, &TFrmEvent::ChkDayClick);
    connect(ChkRepeat, &QCheckBox::clicked, this, &TFrmEvent::ChkRepeatClick);
    connect(BtnTime, &QPushButton::clicked, this, &TFrmEvent::BtnTimeClick);
    connect(BtnCal, &QPushButton::clicked, this, [this] {
        DateBase->setDate(DateStart->date());
        PnlCal->show();
        PnlCal->raise();
    });
    // The base date counts as day 1, hence the - 1: day 100 from 1 March is 99 days later, 8 June.
    // The end is set explicitly because dateChanged stays silent when the start already has that
    // date.
    connect(BtnDay, &QPushButton::clicked, this, [this] {
        PnlCal->hide();
        DateStart->setDate(DateBase->date().addDays(EdOff->value() - 1));
        DateFinal->setDate(DateStart->date());
    });
    connect(BtnCalClose, &QPushButton::clicked, PnlCal, &QWidget::hide);
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    connect(LbSuggest, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) {
        EdTimeZone->setText(i->text());
        LbSuggest->hide();
    });
    // fillAlarmGrid changes cells too, and filling_ keeps that from being taken for typing. The
    // text is copied out of the item first, because the refill replaces and deletes the item.
    connect(HygAlarm, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *i) {
        if (!filling_) HygAlarmSetText(i->column(), i->row(), i->text().toStdString());
    });
    connect(HygAlarm, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 3) HygAlarmDelete(row);
    });
    fillAlarmGrid();
}

double TFrmEvent::startTime() const
{
    // A local wall-clock value with no zone applied; Body adds the zone offset when it writes the
    // event.
    return dayOf(DateStart->date()) + CbStartTime->currentIndex() / 48.0;
}

double TFrmEvent::endTime() const
{
    return dayOf(DateFinal->date()) + CbFinalTime->currentIndex() / 48.0;
}

// For a new event only the last three calls run. For an existing one the fields come from the
// cached calendar list. If the cache has no such event, only the title is filled in and the rest
// keeps the constructor's values; loaded_ then holds those same values, so untouched fields are
// not counted as changes.
void TFrmEvent::LoadEvent()
{
    if (EditedItem && EditedItem->Node) {
        setWindowTitle(QStringLiteral("이벤트 수정"));
        // The calendar by its id: two calendars may share a name.
        for (std::size_t i = 0; i < Calendars.size(); ++i)
            if (Calendars[i].Id == EditedItem->Node->Id) CbCalendar->setCurrentIndex(int(i));
        // The event is updated in the calendar it belongs to; this form does not move it to
        // another.
        CbCalendar->setEnabled(false);
        EdName->setText(QString::fromStdString(EditedItem->Title.str()));
        if (const auto e = FindCachedElement(context_.Client, ListCacheFile(EditedItem->Node->Id), EditedItem->Id)) {
            EdName->setText(QString::fromStdString(str(*e, "summary")));
            if (const auto s = e->find("sequence"); s != e->end() && s->is_number_integer()) Sequence = s->get<int>();
            const ordered_json start = e->value("start", ordered_json::object());
            // Body writes a time zone for timed events and a bare date for all-day ones, and this
            // test reads the same distinction back.
            const bool allDay = !start.contains("timeZone");
            if (!allDay) EdTimeZone->setText(QString::fromStdString(str(start, "timeZone")));
            // setChecked does not emit clicked, so ChkDayClick does not run: the time boxes are
            // switched here, and the time graph does not pop up while loading.
            ChkDay->setChecked(allDay);
            CbStartTime->setEnabled(!allDay);
            CbFinalTime->setEnabled(!allDay);
            {
                // Keeps the dateChanged handlers from rewriting DateFinal while the two dates are
                // being filled. EndTimeCheck runs once at the end instead.
                const QSignalBlocker a(DateStart), b(DateFinal);
                SetDateAndHalfHour(DateStart, CbStartTime, EditedItem->Start);
                // An all-day event ends at the start of its end day (Google's end is exclusive).
                const double end = allDay && EditedItem->End > EditedItem->Start ? dt::addDays(EditedItem->End, -1)
                                                                                 : EditedItem->End;
                // An all-day event from 10 to 12 March is stored with the end 13 March and shown
                // here as the 12th; Body adds the day again. If the end is not after the start, no
                // day is taken off.
                SetDateAndHalfHour(DateFinal, CbFinalTime, end);
            }
            if (const auto r = e->find("recurrence"); r != e->end() && r->is_array()) {
                for (const auto &line : *r) {
                    const std::string text = line.is_string() ? line.get<std::string>() : std::string();
                    // The first RRULE line becomes the editable rule. Further rules and other
                    // lines, such as excluded dates, are kept aside, and Body appends them after
                    // the rule.
                    if (RecurrenceRule.empty() && text.rfind("RRULE:", 0) == 0) RecurrenceRule = text;
                    else otherRecurrence_.push_back(line);
                }
                if (!RecurrenceRule.empty()) {
                    EdRepeat->setText(QString::fromStdString(DescribeRecurrence(RecurrenceRule)));
                    ChkRepeat->setChecked(true);
                }
            }
            EdPlace->setText(QString::fromStdString(str(*e, "location")));
            MmDescription->setPlainText(QString::fromStdString(str(*e, "description")));
            // Removes the constructor's hint, so that an event without guests shows an empty
            // field.
            EdAttendee->clear();
            if (const auto a = e->find("attendees"); a != e->end() && a->is_array()) {
                // The whole guest objects are kept, because the field shows only their mail
                // addresses and Body needs the rest.
                attendees_ = *a;
                QStringList mails;
                for (const auto &p : *a) mails << QString::fromStdString(str(p, "email"));
                EdAttendee->setText(mails.join(";"));
            }
            const std::string colour = str(*e, "colorId");
            // -1 means the event has no colour of its own and takes the calendar's.
            PendingColorId = colour.empty() ? -1 : std::atoi(colour.c_str());
            const ordered_json reminders = e->value("reminders", ordered_json::object());
            // A missing "useDefault" counts as true, which leaves both grid rows empty.
            if (!reminders.value("useDefault", true))
                if (const auto o = reminders.find("overrides"); o != reminders.end() && o->is_array())
                    for (const auto &r : *o) {
                        TEventAlarm alarm;
                        // The grid takes the first two overrides with a known method. With three
                        // popups, the third goes to otherOverrides_ unchanged and is sent back by
                        // Body.
                        if (Alarms.size() < 2 && AlarmOfOverride(str(r, "method"), minutesOf(r.value("minutes", ordered_json())), alarm))
                            Alarms.push_back(alarm);
                        else otherOverrides_.push_back(r);
                    }
            fillAlarmGrid();
        }
    }
    showColors();
    EndTimeCheck();
    // Must stay last, after every control is filled. Taking the snapshot through Body gives both
    // sides of the later comparison the same form, such as minutes as strings, so a mere
    // difference in notation does not count as a change.
    loaded_ = Body();
}

// The pin marks the colour in force and appears in just one place: on a palette square, or on the
// calendar's own swatch when the event has no colour.
void TFrmEvent::showColors()
{
    const QColor calendarColour = CbCalendar->currentIndex() >= 0
                                      ? QColor::fromRgb(QRgb(Calendars[std::size_t(CbCalendar->currentIndex())].Color))
                                      : QColor(Qt::white);
    QImage calImg(16, 16, QImage::Format_RGB32);
    calImg.fill(calendarColour);
    // Draws on a copy so that palette_ stays without a pin; otherwise each new choice would leave
    // the previous pin behind.
    QImage img = palette_;
    if (PendingColorId > 0) {
        QPainter p(&img);
        // Reverses EventColorAt: colour 3 starts at x = 23 * 2 + 9 = 55.
        p.drawImage(QRect(23 * (PendingColorId - 1) + 9, 6, 16, 16), PinImage);
    } else {
        QPainter p(&calImg);
        p.drawImage(QRect(0, 0, 16, 16), PinImage);
    }
    ImgColor->SetPicture(img);
    ImgClrCal->SetPicture(calImg);
}

void TFrmEvent::ImgColorMouseDown(int x, int y)
{
    const int c = EventColorAt(x, y, paletteColours_);
    // A click in a gap or past the last colour keeps the present choice.
    if (!c) return;
    setFocus();
    PendingColorId = c;
    showColors();
}

void TFrmEvent::ImgClrCalClick()
{
    // Goes back to the calendar's colour; Body leaves out "colorId" while this is below 1.
    PendingColorId = -1;
    showColors();
}

// Decides only whether the time graph may be opened, and corrects no times. From 9:00 to 8:30 the
// next day is 47/48 of a day and allowed; to 9:00 the next day is a full day and not. An all-day
// event returns early, because ChkDayClick has already turned the button off.
void TFrmEvent::EndTimeCheck()
{
    if (ChkDay->isChecked()) return;
    BtnTime->setEnabled(std::fabs(endTime() - startTime()) < 1.0);
}

void TFrmEvent::ChkDayClick()
{
    const bool timed = !ChkDay->isChecked();
    CbStartTime->setEnabled(timed);
    CbFinalTime->setEnabled(timed);
    if (!timed) {
        BtnTime->setEnabled(false);
        return;
    }
    EndTimeCheck();
    // Unticking the all-day box goes straight on to the time graph, provided the span is short
    // enough for it.
    if (BtnTime->isEnabled()) BtnTimeClick();
}

// Works on local copies, so cancelling the picker leaves the boxes as they were, even after the
// adjustment for equal times.
void TFrmEvent::BtnTimeClick()
{
    int s = CbStartTime->currentIndex(), e = CbFinalTime->currentIndex();
    bool nextDay = DateStart->date() < DateFinal->date();
    if (e == s) {
        // Equal times would give the picker an empty range, so it starts with one hour. Near
        // midnight the range is moved back: s = 46 would give e = 48, past the last entry, and
        // becomes 45 to 47.
        e = s + 2;
        if (e >= 48) e = 47, s = 45;
    }
    if (!PickTimeRange(this, "이벤트", s, nextDay, e)) return;
    if (nextDay) DateFinal->setDate(DateStart->date().addDays(1));
    // setCurrentIndex does not emit activated, so the start box's handler does not overwrite the
    // end chosen here.
    CbStartTime->setCurrentIndex(s);
    CbFinalTime->setCurrentIndex(e);
}

void TFrmEvent::ChkRepeatClick()
{
    if (ChkRepeat->isChecked()) {
        const QPoint at = ChkRepeat->mapToGlobal(QPoint(0, 0));
        std::string rule = RecurrenceRule;
        // Cancelling and accepting an empty rule are treated alike: the rule is dropped and the
        // box unticked. The offsets place the editor below and to the left of the box.
        const bool ok = EditRecurrence(this, at.x() - 158, at.y() + 25, rule, context_.NewItemDate) && !rule.empty();
        RecurrenceRule = ok ? rule : std::string();
        // The box stays checked only with a rule.
        ChkRepeat->setChecked(ok);
    } else {
        // Unticking discards the rule, so ticking the box again starts the editor with an empty
        // one.
        RecurrenceRule.clear();
    }
    EdRepeat->setText(RecurrenceRule.empty() ? QString() : QString::fromStdString(DescribeRecurrence(RecurrenceRule)));
}

// Does not redraw the grid; the caller has to call fillAlarmGrid. Returns false when both places
// are taken.
bool TFrmEvent::AddAlarm(const std::string &method, const std::string &amount, const std::string &unit)
{
    if (Alarms.size() >= 2) return false;
    TEventAlarm a;
    a.Method = method;
    std::string number;
    // Keeps digits and dots and drops the rest, so "10분" gives 10 and "-5" gives 5. Text with no
    // digit or dot gives 30.
    for (char c : amount)
        if ((c >= '0' && c <= '9') || c == '.') number += c;
    a.Amount = number.empty() ? 30 : std::atof(number.c_str());
    a.Unit = unit.empty() ? "분" : unit;
    Alarms.push_back(a);
    return true;
}

void TFrmEvent::HygAlarmSetText(int column, int row, const std::string &text)
{
    const QString t = QString::fromStdString(text).trimmed();
    // The delete column and blank text are ignored, so emptying a cell does not remove the alarm;
    // HygAlarmDelete does that.
    if (column == 3 || t.isEmpty() || row < 0 || row > 1) return;
    // Typing in the first free row creates an alarm. Row 1 while Alarms is empty matches neither
    // branch, and the refill below clears what was typed.
    if (row == int(Alarms.size())) {
        // Takes the new text for the edited column and the grid's text for the others. Typing 10
        // as the amount in an empty row thus gives 팝업, 10, 분, the blanks being filled by the
        // defaults.
        auto cell = [this, row, column, &t](int c) {
            if (c == column) return t.toStdString();
            const QTableWidgetItem *i = HygAlarm->item(row, c);
            return i ? i->text().trimmed().toStdString() : std::string();
        };
        std::string method = cell(0);
        if (method.empty()) method = Methods[2];
        AddAlarm(method, cell(1), cell(2));
    } else if (row < int(Alarms.size())) {
        TEventAlarm &a = Alarms[std::size_t(row)];
        if (column == 0) a.Method = t.toStdString();
        else if (column == 1) {
            std::string number;
            for (QChar c : t)
                if (c.isDigit() || c == '.') number += char(c.unicode());
            a.Amount = number.empty() ? 0 : std::atof(number.c_str());
        } else a.Unit = t.toStdString();
    }
    // Redraws from Alarms, so the cell shows the value actually stored and not the raw typing.
    fillAlarmGrid();
}

void TFrmEvent::HygAlarmDelete(int row)
{
    if (row < 0 || row >= int(Alarms.size())) return;
    // A later alarm moves up a row, so the free row is again the one at index Alarms.size(), as
    // HygAlarmSetText expects.
    Alarms.erase(Alarms.begin() + row);
    fillAlarmGrid();
}

void TFrmEvent::fillAlarmGrid()
{
    filling_ = true;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) {
            // Each cell gets a new item; setItem hands it to the table, which deletes the one it
            // replaces.
            auto *item = new QTableWidgetItem;
            if (r < int(Alarms.size())) {
                const TEventAlarm &a = Alarms[std::size_t(r)];
                item->setText(QString::fromStdString(c == 0 ? a.Method : c == 1 ? amountText(a.Amount) : c == 2 ? a.Unit : ""));
                if (c == 3) {
                    QImage close;
                    if (LoadResourcePng("IMAGE_CLOSE_ON", close)) item->setIcon(QPixmap::fromImage(close));
                }
            }
            if (c == 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The delete cell can be clicked but not edited; cellClicked does the deleting.
            if (c == 3) item->setFlags(Qt::ItemIsEnabled);
            HygAlarm->setItem(r, c, item);
        }
    filling_ = false;
}

// Reads the controls without changing them. It serves both as the snapshot in loaded_ and as the
// content to send, so the same controls must give the same JSON each time.
ordered_json TFrmEvent::Body() const
{
    ordered_json j = ordered_json::object();
    j["summary"] = EdName->text().trimmed().toStdString();
    const bool allDay = ChkDay->isChecked();
    if (allDay) {
        // Google's end date is exclusive: the day after the last day.
        j["start"] = {{"date", DateStart->date().toString("yyyy-MM-dd").toStdString()}};
        j["end"] = {{"date", DateFinal->date().addDays(1).toString("yyyy-MM-dd").toStdString()}};
    } else {
        std::string zone = EdTimeZone->text().trimmed().toStdString();
        // A blank, half-typed or unknown zone, or one with no offset available, is replaced by the
        // default zone.
        if (std::find(TimeZones.begin(), TimeZones.end(), zone) == TimeZones.end() || ZoneOffsetAt(zone, 0).empty())
            zone = DefaultZone;
        const double start = startTime();
        double end = endTime();
        // A timed event lasts at least 30 minutes: a start at 10:00 with an end at 9:30 the same
        // day is sent as 10:00 to 10:30. The 1e-9 day absorbs rounding in the binary fractions, so
        // an exact half hour is not taken for a shorter one.
        if (end < start + 30.0 / 1440 - 1e-9) end = start + 30.0 / 1440;
        auto moment = [&zone](double t) {
            // The offset is looked up for each moment by itself, because start and end may lie on
            // different sides of a daylight saving change.
            return ordered_json{{"dateTime", dt::formatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", t) + ZoneOffsetAt(zone, t)},
                                {"timeZone", zone}};
        };
        j["start"] = moment(start);
        j["end"] = moment(end);
    }
    if (ChkRepeat->isChecked() && !RecurrenceRule.empty()) {
        // The edited rule comes first and the kept lines follow, whatever their order in the
        // event. loaded_ has the same order, so this alone is not a change.
        ordered_json lines = ordered_json::array({RecurrenceRule});
        for (const auto &l : otherRecurrence_) lines.push_back(l);
        j["recurrence"] = lines;
    } else if (!otherRecurrence_.empty()) {
        j["recurrence"] = otherRecurrence_;
    }
    // Empty texts are left out, not sent as "". A cleared place therefore shows up as a member
    // that loaded_ has and this body lacks.
    if (const std::string p = EdPlace->text().trimmed().toStdString(); !p.empty()) j["location"] = p;
    if (const std::string d = MemoText(MmDescription->toPlainText().toStdString()); !d.empty()) j["description"] = d;
    const QString attendees = EdAttendee->text();
    // Text without an '@' holds no address, so no guest list is written.
    if (attendees.contains('@') && attendees != QString::fromUtf8(AttendeeHint)) {
        ordered_json list = ordered_json::array();
        // Semicolons and blanks both separate, and runs of them count as one, so a trailing
        // semicolon adds no empty guest.
        for (const QString &part : attendees.split(QRegularExpression("[;\\s]+"), Qt::SkipEmptyParts)) {
            const std::string mail = part.trimmed().toStdString();
            // A guest already invited keeps what Google knows of them (the answer, the name).
            ordered_json guest = {{"email", mail}};
            // Letter case is ignored in the match, and the stored object replaces the typed
            // address along with its spelling.
            for (const auto &known : attendees_)
                if (QString::fromStdString(str(known, "email")).compare(part.trimmed(), Qt::CaseInsensitive) == 0)
                    guest = known;
            list.push_back(guest);
        }
        if (!list.empty()) j["attendees"] = list;
    }
    if (PendingColorId >= 1) j["colorId"] = std::to_string(PendingColorId);
    // With no reminder left, the event goes back to the calendar's default reminders.
    if (Alarms.empty() && otherOverrides_.empty()) {
        j["reminders"] = {{"useDefault", true}};
    } else {
        ordered_json overrides = ordered_json::array();
        for (const TEventAlarm &a : Alarms) {
            // The grid accepts free text as a method; anything but the first two names is sent as
            // a popup.
            const char *method = a.Method == Methods[0] ? "sms" : a.Method == Methods[1] ? "email" : "popup";
            overrides.push_back({{"method", method}, {"minutes", std::to_string(AlarmMinutes(a))}});
        }
        for (const auto &o : otherOverrides_) overrides.push_back(o);
        j["reminders"] = {{"useDefault", false}, {"overrides", overrides}};
    }
    return j;
}

// Returns false and leaves the form open when something is missing or the request throws, so the
// input is not lost.
bool TFrmEvent::BtnOkClick()
{
    if (EdName->text().trimmed().isEmpty() || CbCalendar->currentIndex() < 0) return false;
    // Leaving the current cell makes an open cell editor hand over its text, which must reach
    // Alarms before Body reads it.
    HygAlarm->setCurrentItem(nullptr);
    const std::string calendarId = Calendars[std::size_t(CbCalendar->currentIndex())].Id;
    try {
        if (EditedItem) {
            const ordered_json patch = ChangedMembers(loaded_, Body());
            // With nothing changed no request is made, yet the form still closes as accepted.
            if (!patch.empty()) {
                // UpdateEvent is given no content, only the ids, so the body file has to be
                // written before the call.
                WriteBodyFile(context_.Client, ActionFile, patch.dump());
                context_.Ops.UpdateEvent(calendarId, EditedItem->Id);
            }
        } else {
            WriteBodyFile(context_.Client, ActionFile, Body().dump());
            context_.Ops.InsertEvent(calendarId);
        }
    } catch (const std::exception &e) {
        if (context_.ReportError) context_.ReportError(e.what());
        return false;
    }
    accept();
    return true;
}

// Keys typed in the zone field drive the suggestion list. pick takes over an entry only if it is
// selected, and hides the list either way; when SuggestionKeyUp returns true, the list is rebuilt
// from the text typed so far.
void TFrmEvent::zoneKeyUp(int key)
{
    const auto pick = [this] {
        if (const QListWidgetItem *i = LbSuggest->currentItem(); i && i->isSelected()) EdTimeZone->setText(i->text());
        LbSuggest->hide();
    };
    if (SuggestionKeyUp(EdTimeZone, LbSuggest, key, false, pick))
        ShowSuggestions(LbSuggest, SuggestTimeZones(TimeZones, EdTimeZone->text().toStdString()));
}

bool TFrmEvent::eventFilter(QObject *watched, QEvent *event)
{
    // Entering the field empties it for a new search; if it stays empty, Body uses the default
    // zone.
    if (watched == EdTimeZone && event->type() == QEvent::FocusIn) EdTimeZone->clear();
    if (watched == EdAttendee && event->type() == QEvent::FocusIn && EdAttendee->text() == QString::fromUtf8(AttendeeHint))
        EdAttendee->clear();
    if (watched == EdTimeZone && event->type() == QEvent::KeyRelease) zoneKeyUp(static_cast<QKeyEvent *>(event)->key());
    // Covers the case where the list itself has the keyboard focus, which zoneKeyUp does not see.
    if (watched == LbSuggest && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (const QListWidgetItem *i = LbSuggest->currentItem()) EdTimeZone->setText(i->text());
            LbSuggest->hide();
        }
        if (key == Qt::Key_Escape) LbSuggest->hide();
    }
    if (event->type() == QEvent::MouseButtonPress && (watched == ImgColor || watched == ImgClrCal)) {
        const auto *m = static_cast<QMouseEvent *>(event);
        if (watched == ImgColor) ImgColorMouseDown(int(m->position().x()), int(m->position().y()));
        else ImgClrCalClick();
        // The press is used up here; other events go on to the base class.
        return true;
    }
    return TSkinForm::eventFilter(watched, event);
}

void TFrmEvent::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // The first Escape closes the zone list and empties the field; the next one closes the
        // form without saving.
        if (LbSuggest->isVisible()) LbSuggest->hide(), EdTimeZone->clear();
        else reject();
        return;
    }
    TSkinForm::keyPressEvent(event);
}

bool EditGoogleEvent(QWidget *owner, GoogleEditContext &context, const std::string &calendarId, int x,
                     const TGoogleItem *item, int y)
{
    TFrmEvent form(context, calendarId, item, owner);
    // The constructor fixes the form's size, so it is already known here, before the form is
    // shown.
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    // Must come before exec, both to show the event's data and to give BtnOkClick its snapshot.
    form.LoadEvent();
    return form.exec() == QDialog::Accepted;
}
