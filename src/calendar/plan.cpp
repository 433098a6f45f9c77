/*
 * Runs the modal dialog that adds or edits one calendar entry. Open loads the entry, or defaults
 * for a new one, into the controls; the change handlers then keep dates, times, repeat fields and
 * buttons consistent, and Save writes everything back, together with the participants file, the
 * year index and the alarm. A null entry_ means adding. While updating_ is set the change handlers
 * do nothing, so code that sets several controls must refresh the dependent ones itself. The
 * participants are pointers into persons_, which therefore has to stay unchanged while they are in
 * use.
 */
#include "calendar/plan.h"

#include "calendar/dayindex.h"
#include "calendar/lunar.h"
#include "calendar/schedule.h"
#include "calendar/timeselect.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "core/data.h"
#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

constexpr unsigned BorderColour = 8092548;
constexpr unsigned BodyColour = 15003633;
constexpr unsigned PanelBodyColour = 15792635;
constexpr unsigned FocusedColour = 9436895;
constexpr unsigned UnfocusedColour = 15269882;
constexpr int FormWidth = 472, FormHeight = 556;
// A slot is a half hour of the day: slot i begins at i * 30 minutes, so 0 is 00:00 and 47 is
// 23:30. The time combos use the slot as their row number.
constexpr int Slots = 48;
constexpr int MaxDayOffset = 100000;

// The position of a name in these lists is the number that the code compares or saves, such as the
// entry's Kind or the Week of a repeat choice (Monday is 0). Reordering a list would change the
// meaning of saved entries.
const char *const KindNames[] = {"할일", "약속", "기념일", "결제일", "공휴일"};
const char *const LoopNames[] = {"한번만", "매주", "매달/일", "매달/주", "매년"};
const char *const WeekNames[] = {"월요일", "화요일", "수요일", "목요일", "금요일", "토요일", "일요일"};
const char *const OrdinalNames[] = {"첫번째", "두번째", "세번째", "네번째", "마지막"};
const char *const FifthOrdinal = "다섯번째";
const char *const TooLateText = "예정시간이 촉박하여 알람문자를 전송할 수 없습니다.";

// Weekday number 1 = Monday .. 7 = Sunday.
int weekdayNumber(double date)
{
    // A dayOfWeek of 1 for Sunday gives 6 % 7 + 1 = 7, and 2 for Monday gives 0 + 1 = 1.
    return (dt::dayOfWeek(date) + 5) % 7 + 1;
}

double dateOf(const QDateEdit *picker)
{
    return dt::fromQDate(picker->date()).value_or(0);
}

void setDate(QDateEdit *picker, double date)
{
    // The time of day is dropped. A changed date emits dateChanged, so callers that don't want the
    // date handlers to run must set updating_ first.
    const dt::Civil c = dt::decode(date);
    picker->setDate(QDate(c.year, c.month, c.day));
}

// A number typed into an edit; nothing when the text is no whole number.
std::optional<int> numberIn(const QLineEdit *edit)
{
    std::int32_t v = 0;
    if (!ParseWholeNumber(text::us(edit->text()), v)) return std::nullopt;
    return v;
}

QImage kindPicture(int kind)
{
    // A combo with no current row passes -1 and gets a null image, which both painters skip.
    return kind >= 0 && kind <= 4 ? KeyedPicture(KindPicture(kind)) : QImage();
}

// The kinds of the kind combo: the picture at (left + 2, top + 1), the name at left + 23, on the
// highlight colour when selected or focused, else on white.
class KindDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The row number is used as the kind, so the combo's rows must stay in kind order. Everything
    // is drawn here without the base class, including the background.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        const bool hot = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        p->fillRect(r, hot ? option.palette.highlight() : QBrush(Qt::white));
        const QImage picture = kindPicture(index.row());
        if (!picture.isNull()) p->drawImage(r.left() + 2, r.top() + 1, picture);
        p->setPen(hot ? option.palette.highlightedText().color() : QColor(Qt::black));
        p->setFont(option.font);
        p->drawText(QRect(r.left() + 23, r.top(), r.width() - 23, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 18));
        return s;
    }
};

// The kind combo shows its current kind the way its list does.
class KindCombo : public QComboBox {
public:
    // A combo does not take ownership of its delegate; making the combo its parent is what gets it
    // deleted.
    explicit KindCombo(QWidget *parent) : QComboBox(parent) { setItemDelegate(new KindDelegate(this)); }

protected:
    // Nothing of the style's own combo is drawn, so the arrow has to be painted here too. The name
    // ends at 23 + (width - 40) = width - 17, one pixel before the arrow's box begins at width -
    // 16.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, hasFocus() ? palette().highlight() : QBrush(Qt::white));
        p.setPen(TColorToQColor(BorderColour));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QImage picture = kindPicture(currentIndex());
        if (!picture.isNull()) p.drawImage(2, (r.height() - picture.height()) / 2, picture);
        p.setPen(hasFocus() ? palette().highlightedText().color() : QColor(Qt::black));
        p.drawText(QRect(23, 0, r.width() - 40, r.height()), Qt::AlignLeft | Qt::AlignVCenter, currentText());
        p.drawText(QRect(r.width() - 16, 0, 14, r.height()), Qt::AlignCenter, QStringLiteral("▼"));
    }
};

QPushButton *glyphButton(QWidget *parent, const char *name, const char *text, const char *picture)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    QImage g;
    if (picture && LoadResourceImage(resources::Kind::PNG, picture, g)) b->setIcon(QPixmap::fromImage(g));
    // Tab focus only: a click on the button leaves the keyboard focus in the field that was being
    // edited.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const char *text, QRect at)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(at);
    return l;
}

QComboBox *combo(QWidget *parent, const char *name, std::initializer_list<const char *> items, QRect at)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const char *i : items) c->addItem(QString::fromUtf8(i));
    c->setGeometry(at);
    return c;
}

QDateEdit *datePicker(QWidget *parent, const char *name, QRect at)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
    d->setCalendarPopup(true);
    d->setGeometry(at);
    return d;
}

QLineEdit *lineEdit(QWidget *parent, const char *name, QRect at)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(at);
    return e;
}

void setBase(QWidget *w, unsigned colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, TColorToQColor(colour));
    w->setPalette(pal);
}

// A panel over the form with its own panel skin filling it.
QWidget *skinnedPanel(QWidget *parent, const char *name, const char *imageName, QRect at)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setGeometry(at);
    // The skin image is created before the panel's other children and so lies beneath them.
    auto *image = new TImage(panel);
    image->setObjectName(QString::fromLatin1(imageName));
    image->setGeometry(0, 0, at.width(), at.height());
    DrawPanelSkin(image, at.width(), at.height(), TColorToQColor(BorderColour), TColorToQColor(PanelBodyColour));
    return panel;
}

// The white cross of the close picture needs a dark ground on the light panels.
void darkGround(QPushButton *b)
{
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: none; }")
                         .arg(TColorToQColor(BorderColour).name()));
}

// Only the bytes a to z change. Bytes of multi-byte UTF-8 characters are all above that range, so
// Korean names pass through intact.
std::string foldAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Plain parts

std::int32_t RepeatCodeOf(const RepeatChoice &Choice)
{
    // Once is 0, yearly 1, weekly 11 to 17, day of month 201 to 231 with 200 for the last day, and
    // weekday of month 301 to 357. The third Wednesday has MonthOrd 2 and Week 2, so it becomes
    // 311 + 20 + 2 = 333; the 15th has MonthDay 14 and becomes 215. RepeatChoiceOf must stay the
    // exact inverse for these codes.
    const int week = std::clamp(Choice.Week, 0, 6);
    switch (Choice.Loop) {
    case LoopWeekly:
        return 11 + week;
    case LoopMonthDay:
        return Choice.MonthDay >= MonthDayLast ? 200 : 201 + std::clamp(Choice.MonthDay, 0, 30);
    case LoopMonthWeek:
        // The last and fifth choices are tested before the clamp, which would otherwise turn both
        // into the fourth.
        if (Choice.MonthOrd == OrdLast) return 301 + week;
        if (Choice.MonthOrd == OrdFifth) return 351 + week;
        return 311 + 10 * std::clamp(Choice.MonthOrd, 0, 3) + week;
    case LoopYearly:
        return 1;
    default:
        return 0;
    }
}

RepeatChoice RepeatChoiceOf(std::int32_t Code, RepeatChoice Defaults)
{
    // Fields that the code says nothing about keep their defaults, so the combos that are hidden
    // now show fitting values if the user switches the repeat type.
    RepeatChoice c = Defaults;
    // The units digit is the weekday, 1 for Monday: 333 gives 2, Wednesday. A units digit of 0
    // would give -1 and is raised to Monday.
    const int weekday = std::clamp(int(Code % 10) - 1, 0, 6);
    // Invalid codes are caught first; the final branch relies on this, as it takes whatever is
    // left to be a numbered weekday of the month.
    if (!IsValidRepeatCode(Code)) {
        c.Loop = LoopOnce;
    } else if (Code == 1) {
        c.Loop = LoopYearly;
    } else if (Code == 0) {
        c.Loop = LoopOnce;
    } else if (Code >= 11 && Code <= 199) {
        c.Loop = LoopWeekly;
        c.Week = weekday;
    } else if (Code == 200) {
        c.Loop = LoopMonthDay;
        c.MonthDay = MonthDayLast;
    } else if (Code >= 201 && Code <= 300) {
        c.Loop = LoopMonthDay;
        c.MonthDay = std::clamp(int(Code) - 201, 0, 30);
    } else if (Code >= 301 && Code <= 310) {
        c.Loop = LoopMonthWeek;
        c.MonthOrd = OrdLast;
        c.Week = weekday;
    } else {
        // 311..357: the n-th weekday; a fifth one keeps its own choice, so that saving again keeps
        // the rule.
        const int n = (int(Code) - 300) / 10;
        c.Loop = LoopMonthWeek;
        c.MonthOrd = n >= 5 ? OrdFifth : n - 1;
        c.Week = weekday;
    }
    return c;
}

RepeatChoice RepeatDefaults(double Date, RepeatChoice Current)
{
    const int day = dt::decode(Date).day;
    // Days 1 to 7 give the first week and 15 to 21 the third. Days 29 to 31 give 28 / 7 = 4 or
    // more and so mean the last one, never the fifth. Loop is left as it was passed in.
    Current.MonthOrd = std::min((day - 1) / 7, OrdLast);
    Current.MonthDay = day - 1;
    Current.Week = weekdayNumber(Date) - 1;
    return Current;
}

// The alarm comes exactly one day ahead: slot 29 on the 10th gives 14:30 on the 9th. An entry
// without a time counts as 09:00. BtnSMSClick adds the day back to get the entry's own moment.
double AlarmMomentOf(double Date, bool Timed, int StartSlot)
{
    const int minutes = Timed ? std::clamp(StartSlot, 0, Slots - 1) * 30 : 9 * 60;
    return dt::addDays(dt::fromDayAndMinute(dt::dayNumber(Date), minutes), -1);
}

std::string EntrySmsText(double Time, const std::string &Title, const std::string &Place, const std::string &Memo)
{
    std::string s = dt::formatDateTime("yyyy.mm.dd hh:nn", Time) + "\r\n[" + Title + "]";
    if (!Place.empty()) s += "\r\n장소: " + Place;
    if (!Memo.empty()) s += "\r\n" + Memo;
    return std::string(TrimBlanks(s));
}

std::string LunarConversionText(int Year, int LunarMonth, int LunarDay, double Solar)
{
    // A date late in the lunar year can fall in the next solar year; then the solar year is
    // spelled out as well.
    const dt::Civil s = dt::decode(Solar);
    char buf[160];
    if (s.year == Year)
        std::snprintf(buf, sizeof buf, "%d년의 음력 %d월 %d일은 '%d월 %d일'입니다.", Year, LunarMonth, LunarDay, s.month,
                      s.day);
    else
        std::snprintf(buf, sizeof buf, "%d년의 음력 %d월 %d일은 '%d년 %d월 %d일'입니다.", Year, LunarMonth, LunarDay,
                      s.year, s.month, s.day);
    return buf;
}

std::string PeopleDeleteQuestion(const std::vector<std::string> &Names)
{
    // An empty list would ask about 0 persons, so the caller returns before asking when nothing is
    // ticked.
    if (Names.size() == 1) return "'" + Names[0] + "' 님을 삭제하시겠습니까?";
    return "'" + std::to_string(Names.size()) + "명'을 삭제하시겠습니까?";
}

int ComparePersonNames(const PlanPerson &A, const PlanPerson &B)
{
    // Names are ordered as in code page 949, with ASCII letters compared without regard to case.
    // Open sorts the persons with this.
    return text::compareCp949(foldAscii(A.Name), foldAscii(B.Name));
}

PeopleRow PeopleRowOf(const PlanPerson &Person)
{
    PeopleRow row;
    row.Name = Person.Name;
    // The phone column shows the first number present, in the order Phone1, Phone2, Fax. The
    // mobile number has a column of its own and never stands in here.
    for (const std::string *n : {&Person.Phone1, &Person.Phone2, &Person.Fax})
        if (!n->empty()) {
            row.Phone = TPhoneEdit::FormatPhoneNumber(*n);
            break;
        }
    if (!Person.Mobile.empty()) row.Mobile = TPhoneEdit::FormatPhoneNumber(Person.Mobile);
    return row;
}

std::string PeopleListFile(const std::string &Folder, const std::string &Key)
{
    return Folder + "/" + Key + ".lst";
}

std::vector<std::string> ReadPeopleList(const std::string &Folder, const std::string &Key)
{
    QFile file(QString::fromStdString(PeopleListFile(Folder, Key)));
    std::vector<std::string> ids;
    // A file that is absent or can't be opened reads as no participants. The format matches what
    // Save writes: one id per line in code page 949.
    if (!file.open(QIODevice::ReadOnly)) return ids;
    const QByteArray bytes = file.readAll();
    for (const std::string &line :
         text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))))) {
        const std::string id(TrimBlanks(line));
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

// ---------------------------------------------------------------------------------------------
// The window

TFrmPlan::TFrmPlan(CalendarData &Data, TDataStore &Store, std::string Folder, Parts parts, const dt::Clock *Clock,
                   QWidget *parent)
    : TSkinForm(parent), data_(Data), store_(Store), folder_(std::move(Folder)), parts_(std::move(parts)),
      clock_(Clock)
{
    setObjectName(QStringLiteral("TFrmPlan"));
    setWindowTitle(QStringLiteral("일정 관리"));
    setModal(true);
    setFont(UiFont(9));
    buildControls();
}

TFrmPlan::~TFrmPlan() = default;

double TFrmPlan::now() const
{
    // A clock passed to the constructor replaces the system time, which lets a caller fix what
    // "now" means to the whole dialog.
    return clock_ ? clock_->now() : dt::now();
}

void TFrmPlan::buildControls()
{
    setFixedSize(FormWidth, FormHeight);
    QImage back;
    DrawPanelSkin(back, FormWidth, FormHeight, TColorToQColor(BorderColour), TColorToQColor(BodyColour));
    {
        // The close button's white cross needs a dark ground on the light panel.
        QPainter p(&back);
        p.fillRect(FormWidth - CloseButtonRight - 3, ButtonTop - 3, 17, 17, TColorToQColor(BorderColour));
    }
    ImgBack->SetPicture(back);
    AddSkinButtons(CloseButton);
    // The close button leaves at once, whatever panel is open.
    if (TSkinForm::BtnClose) TSkinForm::BtnClose->OnClick = [this] { QDialog::reject(); };

    LblTitle = label(this, "LblTitle", "일정 관리 추가", QRect(14, 7, 300, 18));
    LblTitle->setFont(UiFont(10, true));
    LblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Kind and title.
    label(this, nullptr, "구분:", QRect(16, 42, 40, 22));
    CbSort = new KindCombo(this);
    CbSort->setObjectName(QStringLiteral("CbSort"));
    for (const char *k : KindNames) CbSort->addItem(QString::fromUtf8(k));
    CbSort->setGeometry(60, 42, 120, 22);
    label(this, nullptr, "제목:", QRect(16, 72, 40, 22));
    EdTitle = lineEdit(this, "EdTitle", QRect(60, 72, 396, 22));

    // Dates and times.
    CbDayType = combo(this, "CbDayType", {"양력", "음력"}, QRect(16, 102, 60, 22));
    LblStart = label(this, "LblStart", "시작:", QRect(86, 102, 40, 22));
    DateStart = datePicker(this, "DateStart", QRect(126, 102, 104, 22));
    CbStartTime = new QComboBox(this);
    CbStartTime->setObjectName(QStringLiteral("CbStartTime"));
    CbStartTime->setGeometry(236, 102, 100, 22);
    ChkTime = new QCheckBox(QStringLiteral("시간"), this);
    ChkTime->setObjectName(QStringLiteral("ChkTime"));
    ChkTime->setGeometry(344, 102, 54, 22);
    BtnTime = glyphButton(this, "BtnTime", "", "IMAGE_CHART");
    BtnTime->setGeometry(400, 101, 26, 24);
    BtnTime->setToolTip(QStringLiteral("시간 설정"));
    BtnCal = glyphButton(this, "BtnCal", "", "IMAGE_CALCULATOR");
    BtnCal->setGeometry(430, 101, 26, 24);
    BtnCal->setToolTip(QStringLiteral("날짜 계산"));
    LblFinal = label(this, "LblFinal", "종료:", QRect(86, 132, 180, 22));
    DateFinal = datePicker(this, "DateFinal", QRect(126, 132, 104, 22));
    CbFinalTime = new QComboBox(this);
    CbFinalTime->setObjectName(QStringLiteral("CbFinalTime"));
    CbFinalTime->setGeometry(236, 132, 100, 22);
    // Both combos get the same 48 rows, so a row number can be used directly as a slot.
    for (int i = 0; i < Slots; ++i) {
        const QString t = QString::fromStdString(HalfHourText(i * 30));
        CbStartTime->addItem(t);
        CbFinalTime->addItem(t);
    }
    // The lunar month and day sit in the gaps of "음력:        월        일".
    EdLeapMon = lineEdit(this, "EdLeapMon", QRect(122, 132, 30, 22));
    EdLeapDay = lineEdit(this, "EdLeapDay", QRect(174, 132, 30, 22));
    for (QLineEdit *e : {EdLeapMon, EdLeapDay}) {
        e->setMaxLength(2);
        e->setAlignment(Qt::AlignCenter);
        e->hide();
    }

    // Repeat.
    label(this, nullptr, "반복:", QRect(16, 162, 40, 22));
    CbLoop = new QComboBox(this);
    CbLoop->setObjectName(QStringLiteral("CbLoop"));
    for (const char *l : LoopNames) CbLoop->addItem(QString::fromUtf8(l));
    CbLoop->setGeometry(60, 162, 120, 22);
    CbWeek = new QComboBox(this);
    CbWeek->setObjectName(QStringLiteral("CbWeek"));
    for (const char *w : WeekNames) CbWeek->addItem(QString::fromUtf8(w));
    CbMonthOrd = new QComboBox(this);
    CbMonthOrd->setObjectName(QStringLiteral("CbMonthOrd"));
    // The fifth weekday is not offered here; fillFifthOrdinal adds it for an entry that already
    // uses it.
    for (const char *o : OrdinalNames) CbMonthOrd->addItem(QString::fromUtf8(o));
    CbMonthDay = new QComboBox(this);
    CbMonthDay->setObjectName(QStringLiteral("CbMonthDay"));
    // Rows 0 to 30 are days 1 to 31 and row 31 is the last day of the month, the numbering that
    // MonthDay uses.
    for (int d = 1; d <= 31; ++d) CbMonthDay->addItem(QString::asprintf("%.2d", d) + QStringLiteral("일"));
    CbMonthDay->addItem(QStringLiteral("마지막날"));
    // These three combos share one place; updateRepeatControls shows those that suit the repeat
    // type and moves the weekday aside when two are needed.
    CbWeek->setGeometry(294, 162, 62, 22);
    CbMonthOrd->setGeometry(294, 162, 62, 22);
    CbMonthDay->setGeometry(294, 162, 80, 22);

    // Place and memo.
    label(this, nullptr, "장소:", QRect(16, 192, 40, 22));
    EdPlace = lineEdit(this, "EdPlace", QRect(60, 192, 396, 22));
    label(this, nullptr, "메모:", QRect(16, 222, 40, 22));
    MmPlan = new QPlainTextEdit(this);
    MmPlan->setObjectName(QStringLiteral("MmPlan"));
    MmPlan->setGeometry(60, 222, 396, 92);

    // People.
    label(this, nullptr, "참석자", QRect(16, 326, 60, 22))->setFont(UiFont(9, true));
    CheckAll = new QCheckBox(QStringLiteral("전체선택"), this);
    CheckAll->setObjectName(QStringLiteral("CheckAll"));
    CheckAll->setGeometry(80, 326, 80, 22);
    BtnAdd = glyphButton(this, "BtnAdd", "추가", "IMAGE_ADD");
    BtnAdd->setGeometry(200, 324, 76, 26);
    BtnDel = glyphButton(this, "BtnDel", "삭제", "IMAGE_TRASH");
    BtnDel->setGeometry(280, 324, 76, 26);
    BtnSMS = glyphButton(this, "BtnSMS", "문자전송", "IMAGE_SMS_OUT");
    BtnSMS->setGeometry(360, 324, 96, 26);
    HygPeople = new THyperGrid(this);
    HygPeople->setObjectName(QStringLiteral("HygPeople"));
    HygPeople->setGeometry(16, 354, 440, 148);
    HygPeople->SetColCount(4);
    HygPeople->SetFixedCols(1);
    HygPeople->SetRowSelect(true);
    HygPeople->SetCells(0, 0, " ");
    HygPeople->SetCells(1, 0, "이름");
    HygPeople->SetCells(2, 0, "전화번호");
    HygPeople->SetCells(3, 0, "휴대폰 번호");
    HygPeople->SetColWidths(0, 28);
    HygPeople->SetColWidths(1, 120);
    HygPeople->SetColWidths(2, 138);
    HygPeople->SetColWidths(3, 138);
    HygPeople->SetRowCount(2);
    HygPeople->OnFixedCellClick = [this](int col, int row) { HygPeopleFixedCellClick(col, row); };
    // The tick column works on grid rows, where row 0 is the heading and participant i is in row i
    // + 1. Code that goes from a ticked row to participants_ has to subtract 1.
    ticks_ = TickColumn(HygPeople, CheckAll);
    HygPeople->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &r, bool) {
        return ticks_.Draw(p, col, row, r);
    };

    // The alarm and OK.
    ImgAlarm = new TImage(this);
    ImgAlarm->setObjectName(QStringLiteral("ImgAlarm"));
    ImgAlarm->setGeometry(16, 514, 24, 24);
    LoadResourceImage(resources::Kind::GIF, "IMAGE_CLOCK", ImgAlarm);
    ChkAlarm = new QCheckBox(this);
    ChkAlarm->setObjectName(QStringLiteral("ChkAlarm"));
    ChkAlarm->setGeometry(44, 516, 20, 20);
    LblSMSAlarm = label(this, "LblSMSAlarm", "나에게 알람문자전송", QRect(64, 516, 160, 20));
    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(366, 512, 90, 28);
    BtnOk->installEventFilter(this);

    // The date calculator, over the form.
    PnlCal = skinnedPanel(this, "PnlCal", "ImgCal", QRect(304, 126, 152, 107));
    BtnCalClose = glyphButton(PnlCal, "BtnCalClose", "", "IMAGE_CLOSE");
    BtnCalClose->setGeometry(130, 5, 16, 16);
    BtnCalClose->setFlat(true);
    darkGround(BtnCalClose);
    DateBase = datePicker(PnlCal, "DateBase", QRect(8, 24, 100, 22));
    label(PnlCal, nullptr, "부터", QRect(112, 24, 34, 22));
    EdOff = lineEdit(PnlCal, "EdOff", QRect(8, 52, 60, 22));
    EdOff->setAlignment(Qt::AlignRight);
    EdOff->setText(QStringLiteral("100"));
    label(PnlCal, nullptr, "일째 날", QRect(72, 52, 60, 22));
    BtnDay = glyphButton(PnlCal, "BtnDay", "계산", "IMAGE_CALCULATOR");
    BtnDay->setGeometry(8, 78, 136, 24);
    PnlCal->hide();

    // The persons to add, over the people grid.
    PnlPeople = skinnedPanel(this, "PnlPeople", "ImgPeople", QRect(200, 350, 120, 177));
    ChkPeople = new QListWidget(PnlPeople);
    ChkPeople->setObjectName(QStringLiteral("ChkPeople"));
    ChkPeople->setGeometry(4, 4, 112, 140);
    BtnPeople = glyphButton(PnlPeople, "BtnPeople", "추가", "IMAGE_ADD");
    BtnPeople->setGeometry(4, 148, 72, 25);
    BtnExit = glyphButton(PnlPeople, "BtnExit", "", "IMAGE_CLOSE");
    BtnExit->setGeometry(80, 148, 36, 25);
    darkGround(BtnExit);
    PnlPeople->hide();

    // Fields change colour while focused.
    for (QWidget *w : std::initializer_list<QWidget *>{EdTitle, EdPlace, MmPlan, EdLeapMon, EdLeapDay, DateStart,
                                                       DateFinal, DateBase, EdOff}) {
        setBase(w, UnfocusedColour);
        w->installEventFilter(this);
    }

    // Connected last, because adding the first item to a combo already changes its current row,
    // and the handlers touch controls created further down.
    connect(CbSort, &QComboBox::currentIndexChanged, this, [this] { CbSortChange(); });
    connect(CbDayType, &QComboBox::currentIndexChanged, this, [this] { CbDayTypeChange(); });
    connect(CbLoop, &QComboBox::currentIndexChanged, this, [this] { CbLoopChange(); });
    connect(DateStart, &QDateEdit::dateChanged, this, [this] { DateStartChange(); });
    connect(DateFinal, &QDateEdit::dateChanged, this, [this] { DateFinalChange(); });
    connect(CbStartTime, &QComboBox::currentIndexChanged, this, [this] { CbStartTimeChange(); });
    connect(CbFinalTime, &QComboBox::currentIndexChanged, this, [this] { updateTimeControls(); });
    // clicked fires for the user's click and not for setChecked, so loading an entry never opens
    // the time dial. CbSortChange ticks the box in code and therefore calls the handler itself.
    connect(ChkTime, &QCheckBox::clicked, this, [this] { ChkTimeClick(); });
    connect(BtnTime, &QPushButton::clicked, this, [this] { BtnTimeClick(); });
    connect(BtnCal, &QPushButton::clicked, this, [this] { BtnCalClick(); });
    connect(BtnCalClose, &QPushButton::clicked, PnlCal, &QWidget::hide);
    connect(BtnDay, &QPushButton::clicked, this, [this] { BtnDayClick(); });
    connect(EdTitle, &QLineEdit::textChanged, this, [this] { updateAddEnabled(); });
    connect(EdLeapMon, &QLineEdit::textChanged, this, [this] { updateAddEnabled(); });
    connect(EdLeapDay, &QLineEdit::textChanged, this, [this] { updateAddEnabled(); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { BtnAddClick(); });
    connect(BtnPeople, &QPushButton::clicked, this, [this] { BtnPeopleClick(); });
    connect(BtnExit, &QPushButton::clicked, this, [this] { BtnExitClick(); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { BtnDelClick(); });
    connect(CheckAll, &QCheckBox::clicked, this, [this] { CheckAllClick(); });
    connect(ChkAlarm, &QCheckBox::clicked, this, [this] { ChkAlarmClick(); });
    connect(BtnSMS, &QPushButton::clicked, this, [this] { BtnSMSClick(); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
}

// Fills every control for Item, or for a new entry at Date when Item is null. The person list has
// to be loaded and sorted before the participants are looked up, since those are stored as
// pointers into it.
void TFrmPlan::Open(TScheduleItem *Item, double Date, const std::string &Title)
{
    data_.LastLunarConversion = 0;
    entry_ = Item;
    updating_ = true;

    // Replacing the persons leaves the old participant pointers dangling; they are cleared below
    // before anything reads them.
    persons_ = parts_.Persons ? parts_.Persons() : std::vector<PlanPerson>{};
    // Row i of the check list stands for persons_[i], and BtnPeopleClick depends on that, so the
    // sort comes before the rows are made. Persons with equal names keep the order they came in.
    std::stable_sort(persons_.begin(), persons_.end(),
                     [](const PlanPerson &a, const PlanPerson &b) { return ComparePersonNames(a, b) < 0; });
    ChkPeople->clear();
    for (const PlanPerson &p : persons_) {
        auto *row = new QListWidgetItem(QString::fromStdString(p.Name), ChkPeople);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
    }
    participants_.clear();

    // Today everywhere first.
    const double today = now();
    setDate(DateStart, today);
    setDate(DateFinal, today);
    const dt::Civil t = dt::decode(today);
    EdLeapMon->setText(QString::asprintf("%.02d", t.month));
    EdLeapDay->setText(QString::asprintf("%.02d", t.day));
    RepeatChoice repeat = RepeatDefaults(today);

    if (Item) {
        LblTitle->setText(QStringLiteral("일정 관리 수정"));
        SetDateAndHalfHour(DateStart, CbStartTime, Item->Start);
        SetDateAndHalfHour(DateFinal, CbFinalTime, Item->End);
        ChkTime->setChecked(Item->UseTime && !Item->IsLunar);
        CbDayType->setCurrentIndex(Item->IsLunar ? 1 : 0);
        if (Item->IsLunar) {
            const dt::Civil l = dt::decode(Item->Start);
            EdLeapMon->setText(QString::asprintf("%.02d", l.month));
            EdLeapDay->setText(QString::asprintf("%.02d", l.day));
        }
        CbSort->setCurrentIndex(std::clamp(int(Item->Kind), 0, 4));
        // The start date supplies the fields that the saved code leaves open.
        repeat = RepeatChoiceOf(Item->RepeatCode, RepeatDefaults(Item->Start));
        EdTitle->setText(QString::fromStdString(Item->Title.str()));
        EdPlace->setText(QString::fromStdString(Item->Place.str()));
        MmPlan->setPlainText(QString::fromStdString(Item->Memo.str()));
        ChkAlarm->setChecked(Item->AlarmSms);
        // Save compares this with the final tick to tell an alarm that was switched off from one
        // that never existed.
        alarmAtOpening_ = Item->AlarmSms;
        if (Item->HasPeople)
            for (const std::string &id : ReadPeopleList(folder_, Item->Key.str())) {
                const auto found = std::find_if(persons_.begin(), persons_.end(),
                                                [&](const PlanPerson &p) { return p.Id == id; });
                // An id with no matching person is passed over, as is a repeated one. The next
                // save writes the list from what was found.
                if (found != persons_.end() &&
                    std::find(participants_.begin(), participants_.end(), &*found) == participants_.end())
                    participants_.push_back(&*found);
            }
    } else {
        LblTitle->setText(QStringLiteral("일정 관리 추가"));
        // A date of 0 or less means today. A date without a time of day takes the current time, so
        // the start slot follows the clock even when a bare day was passed in.
        double date = Date > 0 ? Date : today;
        if (dt::timePart(date) == 0) date = dt::composeDateTime(dt::datePart(date), dt::timePart(today));
        SetDateAndHalfHour(DateStart, CbStartTime, date);
        SetDateAndHalfHour(DateFinal, nullptr, date);
        // The end is one slot after the start: 09:00 gives 09:30. A start at 23:30 (slot 47) keeps
        // 23:30, since there is no slot 48.
        CbFinalTime->setCurrentIndex(std::min(CbStartTime->currentIndex() + 1, Slots - 1));
        repeat = RepeatDefaults(date);
        ChkTime->setChecked(false);
        CbDayType->setCurrentIndex(0);
        CbSort->setCurrentIndex(0);
        EdTitle->setText(QString::fromStdString(Title));
        EdPlace->clear();
        MmPlan->clear();
        ChkAlarm->setChecked(false);
        alarmAtOpening_ = false;
    }
    // The extra row has to exist before setRepeat, which would otherwise lower a fifth weekday to
    // the last row present.
    fillFifthOrdinal(repeat.MonthOrd == OrdFifth);
    setRepeat(repeat);
    // The handlers were silent until now, so the visibility and enabling rules are applied once by
    // hand below.
    updating_ = false;

    updateLunarControls();
    updateRepeatControls();
    updateTimeControls();
    refreshPeople();
    updateAddEnabled();
}

void TFrmPlan::fillFifthOrdinal(bool on)
{
    // The row is added or removed only when its state differs, so repeated calls never leave two
    // of them.
    const bool has = CbMonthOrd->count() > OrdFifth;
    if (on && !has) CbMonthOrd->addItem(QString::fromUtf8(FifthOrdinal));
    if (!on && has) CbMonthOrd->removeItem(OrdFifth);
}

RepeatChoice TFrmPlan::Repeat() const
{
    return {CbLoop->currentIndex(), CbWeek->currentIndex(), CbMonthOrd->currentIndex(), CbMonthDay->currentIndex()};
}

void TFrmPlan::setRepeat(const RepeatChoice &choice)
{
    // The earlier flag is restored and not simply cleared: Open calls this with updating_ already
    // set and still needs it afterwards, while DateStartChange calls it with the flag off.
    const bool was = updating_;
    updating_ = true;
    CbLoop->setCurrentIndex(choice.Loop);
    CbWeek->setCurrentIndex(choice.Week);
    CbMonthOrd->setCurrentIndex(std::min(choice.MonthOrd, CbMonthOrd->count() - 1));
    CbMonthDay->setCurrentIndex(choice.MonthDay);
    updating_ = was;
}

// The tick alone is not enough. It survives a switch to a lunar date, where the box is merely
// disabled, and counts again when the user switches back.
bool TFrmPlan::timed() const { return ChkTime->isChecked() && !lunar(); }
bool TFrmPlan::lunar() const { return CbDayType->currentIndex() == 1; }
// A combo without a current row reports -1, which is read as slot 0.
int TFrmPlan::startSlot() const { return std::max(0, CbStartTime->currentIndex()); }
int TFrmPlan::finalSlot() const { return std::max(0, CbFinalTime->currentIndex()); }
double TFrmPlan::startDate() const { return dateOf(DateStart); }
double TFrmPlan::finalDate() const { return dateOf(DateFinal); }
std::string TFrmPlan::title() const { return text::us(LblTitle->text()); }

void TFrmPlan::warn(const std::string &text)
{
    MessageBox::show(title(), text, MessageBox::Icon::Warning, MessageBox::Buttons::Ok, this);
}

void TFrmPlan::inform(const std::string &text)
{
    MessageBox::show(title(), text, MessageBox::Icon::Information, MessageBox::Buttons::Ok, this);
}

// ---- control rules ----

void TFrmPlan::CbSortChange()
{
    if (updating_) return;
    // An appointment has a time of day (a lunar entry never has one).
    if (CbSort->currentIndex() == KindMeeting && !ChkTime->isChecked() && ChkTime->isEnabled()) {
        ChkTime->setChecked(true);
        ChkTimeClick();
    }
}

void TFrmPlan::CbDayTypeChange()
{
    if (updating_) return;
    updateLunarControls();
    updateTimeControls();
    updateAddEnabled();
}

void TFrmPlan::updateLunarControls()
{
    const bool l = lunar();
    // The time box and the date calculator act on the solar date fields, which are hidden for a
    // lunar entry.
    ChkTime->setEnabled(!l);
    BtnCal->setEnabled(!l);
    for (QWidget *w : std::initializer_list<QWidget *>{LblStart, DateStart, DateFinal, CbStartTime, CbFinalTime})
        w->setVisible(!l);
    EdLeapMon->setVisible(l);
    EdLeapDay->setVisible(l);
    // One label serves both forms: the caption of the end date, or the lunar line whose runs of
    // blanks leave room for the two edits.
    LblFinal->setText(QString::fromUtf8(l ? "음력:        월        일" : "종료:"));
    LblFinal->setGeometry(l ? QRect(86, 132, 180, 22) : QRect(86, 132, 40, 22));
    if (l) {
        // The month and the day go into the gaps before "월" and "일".
        const QFontMetrics m(LblFinal->font());
        // The gaps are measured in the label's own font, so the edits stay between the characters
        // whatever font is in use. Each edit ends 2 pixels before the character that follows it.
        // Changing the blanks in the label text means changing them in these strings as well.
        const int left = LblFinal->x() + m.horizontalAdvance(QString::fromUtf8("음력: "));
        const int month = LblFinal->x() + m.horizontalAdvance(QString::fromUtf8("음력:        "));
        const int day = LblFinal->x() + m.horizontalAdvance(QString::fromUtf8("음력:        월        "));
        const int gap = m.horizontalAdvance(QString::fromUtf8("월 "));
        EdLeapMon->setGeometry(left, 132, month - left - 2, 22);
        EdLeapDay->setGeometry(month + gap, 132, day - month - gap - 2, 22);
    }
    if (l) PnlCal->hide();
}

void TFrmPlan::CbLoopChange()
{
    if (updating_) return;
    updateRepeatControls();
}

void TFrmPlan::updateRepeatControls()
{
    const int loop = CbLoop->currentIndex();
    CbWeek->setVisible(loop == LoopWeekly || loop == LoopMonthWeek);
    // Alone, the weekday stands at 294. Beside the ordinal, which covers 294 to 355, it moves to
    // 357.
    CbWeek->move(loop == LoopMonthWeek ? 357 : 294, CbWeek->y());
    CbMonthDay->setVisible(loop == LoopMonthDay);
    CbMonthOrd->setVisible(loop == LoopMonthWeek);
    CbMonthOrd->move(294, CbMonthOrd->y());
}

void TFrmPlan::DateStartChange()
{
    if (updating_) return;
    {
        // The end always jumps to the new start day, so a span of several days has to be set
        // again. Its signal is blocked because the time controls are refreshed once at the end.
        const QSignalBlocker block(DateFinal);
        DateFinal->setDate(DateStart->date());
    }
    // The repeat type is kept; weekday, ordinal and day of month follow the new date.
    setRepeat(RepeatDefaults(startDate(), Repeat()));
    updateTimeControls();
}

void TFrmPlan::DateFinalChange()
{
    if (updating_) return;
    // An end before the start is pulled up to the start day, so the span can't become negative.
    if (DateFinal->date() < DateStart->date()) {
        const QSignalBlocker block(DateFinal);
        DateFinal->setDate(DateStart->date());
    }
    updateTimeControls();
}

void TFrmPlan::CbStartTimeChange()
{
    if (updating_) return;
    {
        const QSignalBlocker block(CbFinalTime);
        // The end becomes the slot after the new start, held at 23:30. Its signal is blocked to
        // avoid a second refresh.
        CbFinalTime->setCurrentIndex(std::min(startSlot() + 1, Slots - 1));
    }
    updateTimeControls();
}

void TFrmPlan::updateTimeControls()
{
    const bool on = timed();
    CbStartTime->setEnabled(on);
    CbFinalTime->setEnabled(on);
    // The dial shows one day at most.
    const std::int64_t minutes = dt::daysBetween(startDate(), finalDate()) * dt::MinsPerDay +
                                 (finalSlot() - startSlot()) * 30;
    // From the 10th at 22:00 to the 11th at 21:30 is 1440 + (43 - 44) * 30 = 1410 minutes, so the
    // dial is offered. With the end at 22:00 it is 1440 and the button is off.
    BtnTime->setEnabled(on && minutes < dt::MinsPerDay);
}

void TFrmPlan::ChkTimeClick()
{
    // This runs first because it decides whether BtnTime is enabled, which the next line tests
    // before opening the dial at once.
    updateTimeControls();
    if (ChkTime->isChecked() && BtnTime->isEnabled()) BtnTimeClick();
}

void TFrmPlan::BtnTimeClick()
{
    int start = startSlot(), end = finalSlot();
    // Equal slots give no range to show, so an hour is offered: slot 18 becomes 18 to 20. From
    // slot 46 or 47 the end would pass the day, so 45 to 47 (22:30 to 23:30) is used.
    if (end == start) {
        end = start + 2;
        if (end > Slots - 1) {
            start = Slots - 3;
            end = Slots - 1;
        }
    }
    bool nextDay = DateFinal->date() > DateStart->date();
    // start, nextDay and end carry the shown range in and the picked one out. On cancel the
    // controls keep their values, including when the range was widened above.
    const bool picked = parts_.PickTime ? parts_.PickTime(this, "일정관리", start, nextDay, end)
                                        : PickTimeRange(this, "일정관리", start, nextDay, end);
    if (!picked) return;
    // Without the flag, setting the start would run CbStartTimeChange and could enable or disable
    // controls half way through; the refresh after the block covers all three fields.
    updating_ = true;
    CbStartTime->setCurrentIndex(start);
    CbFinalTime->setCurrentIndex(end);
    // The end lies on the start's day unless the picked range runs past midnight.
    DateFinal->setDate(nextDay ? DateStart->date().addDays(1) : DateStart->date());
    updating_ = false;
    updateTimeControls();
}

void TFrmPlan::BtnCalClick()
{
    DateBase->setDate(DateStart->date());
    PnlCal->show();
    PnlCal->raise();
}

void TFrmPlan::BtnDayClick()
{
    // Text that is no number counts as 100, and the result is held between 1 and 100000. The
    // number actually used is written back to the edit.
    const int n = std::clamp(numberIn(EdOff).value_or(100), 1, MaxDayOffset);
    EdOff->setText(QString::number(n));
    PnlCal->hide();
    // The base day counts as day 1, hence n - 1: the 100th day from 1 January of a common year is
    // 10 April.
    const QDate day = DateBase->date().addDays(n - 1);
    DateStart->setDate(day); // the end and the repeat defaults follow
    // Needed when the start already shows that day: no change is signalled then, and the end would
    // keep its old date.
    DateFinal->setDate(day);
}

void TFrmPlan::updateAddEnabled()
{
    // Participants can be added only if there are persons to choose from, the user's own number is
    // set and the title is not blank.
    BtnAdd->setEnabled(!persons_.empty() && !store_.Settings.CellPhone.empty() && !TrimBlanks(text::us(EdTitle->text())).empty());
}

// ---- people ----

bool TFrmPlan::Ticked(int Row) const
{
    return ticks_.Ticked(Row);
}

void TFrmPlan::refreshPeople()
{
    // Ticks are kept by row number, and the rows no longer stand for the same people after a
    // change, so the column is reset for the new count.
    ticks_.Reset(participants_.size());
    // The grid keeps one blank row below the heading when nobody is listed: 0 participants give 2
    // rows, 3 give 4. That row is emptied next, as it may still show someone just removed.
    HygPeople->SetRowCount(int(std::max<std::size_t>(1, participants_.size())) + 1);
    for (int c = 1; c < 4; ++c) HygPeople->SetCells(c, 1, "");
    for (std::size_t i = 0; i < participants_.size(); ++i) {
        const PeopleRow row = PeopleRowOf(*participants_[i]);
        HygPeople->SetCells(1, int(i) + 1, row.Name);
        HygPeople->SetCells(2, int(i) + 1, row.Phone);
        HygPeople->SetCells(3, int(i) + 1, row.Mobile);
    }
    HygPeople->viewport()->update();
    updatePeopleButtons();
}

void TFrmPlan::updatePeopleButtons()
{
    BtnDel->setEnabled(!participants_.empty());
    // Without the callback the account counts as not in use and the button stays off.
    BtnSMS->setEnabled(!participants_.empty() && parts_.SmsAccountInUse && parts_.SmsAccountInUse());
}

void TFrmPlan::BtnAddClick()
{
    if (!BtnAdd->isEnabled()) return;
    PnlPeople->show();
    PnlPeople->raise();
}

void TFrmPlan::BtnPeopleClick()
{
    for (int i = 0; i < ChkPeople->count() && i < int(persons_.size()); ++i) {
        if (ChkPeople->item(i)->checkState() != Qt::Checked) continue;
        // The address of the person is what gets stored, and comparing addresses keeps anyone from
        // being added twice. The panel stays open after adding, so more people can follow.
        const PlanPerson *p = &persons_[std::size_t(i)];
        if (std::find(participants_.begin(), participants_.end(), p) == participants_.end()) participants_.push_back(p);
    }
    refreshPeople();
}

void TFrmPlan::BtnExitClick()
{
    PnlPeople->hide();
}

void TFrmPlan::BtnDelClick()
{
    const std::vector<int> rows = ticks_.Rows();
    if (rows.empty()) return;
    std::vector<std::string> names;
    for (int row : rows) names.push_back(participants_[std::size_t(row - 1)]->Name);
    if (MessageBox::show(title(), PeopleDeleteQuestion(names), MessageBox::Icon::Question,
                         MessageBox::Buttons::YesNoCancel, this) != MessageBox::Button::Yes)
        return;
    std::vector<const PlanPerson *> kept;
    // The remaining people are collected in a new list so that the row numbers of the ticks stay
    // right during the loop. The file on disk is untouched until Save.
    for (std::size_t i = 0; i < participants_.size(); ++i)
        if (!ticks_.Ticked(int(i) + 1)) kept.push_back(participants_[i]);
    participants_ = std::move(kept);
    refreshPeople();
}

void TFrmPlan::CheckAllClick()
{
    ticks_.ApplyAll();
}

void TFrmPlan::HygPeopleFixedCellClick(int Col, int Row)
{
    ticks_.FixedCellClick(Col, Row);
}

void TFrmPlan::BtnSMSClick()
{
    std::vector<std::string> recipients;
    for (int row : ticks_.Rows())
        if (const PlanPerson *p = participants_[std::size_t(row - 1)]; !p->Mobile.empty())
            recipients.push_back(CleanNumber(p->Mobile));
    // Without any tick the grid's current row is used. If people are ticked but have no mobile
    // number, nobody is put in their place and nothing is sent.
    if (!ticks_.Any()) {
        const int row = HygPeople->Row();
        if (row >= 1 && row <= int(participants_.size()) && !participants_[std::size_t(row - 1)]->Mobile.empty())
            recipients.push_back(CleanNumber(participants_[std::size_t(row - 1)]->Mobile));
    }
    if (recipients.empty()) return;

    std::optional<double> when;
    // For a saved entry the message names its next occurrence. A new entry, or one with no further
    // occurrence, uses the date on the controls, with 09:00 when it has no time.
    if (entry_) when = NextAnniversaryTime(data_, *entry_, folder_, now());
    if (!when) when = dt::addDays(AlarmMomentOf(startDate(), timed(), startSlot()), 1);
    std::string text = EntrySmsText(*when, std::string(TrimBlanks(text::us(EdTitle->text()))),
                                    std::string(TrimBlanks(text::us(EdPlace->text()))),
                                    std::string(TrimBlanks(text::us(MmPlan->toPlainText()))));
    const std::string caption = recipients.size() == 1 ? "문자 전송" : "단체 문자 전송";
    // An empty text afterwards means that there is nothing to send; with no editor connected it is
    // emptied here, so a message never goes out without being shown first.
    if (parts_.EditCallMemo) parts_.EditCallMemo(this, BtnSMS->mapToGlobal(QPoint(-50, 23)), text, caption);
    else text.clear();
    const std::string &own = store_.Settings.CellPhone;
    if (!text.empty() && !own.empty() && parts_.SendPortalSms) parts_.SendPortalSms(recipients, own, text, 0, true);
}

// ---- the alarm ----

void TFrmPlan::ChkAlarmClick()
{
    if (!ChkAlarm->isChecked()) return;
    // The information window appears on each tick until the AlarmInfo setting is on.
    if (!store_.Settings.AlarmInfo && parts_.ShowInfoSms) parts_.ShowInfoSms(this);
    const double moment = AlarmMomentOf(startDate(), timed(), startSlot());
    // Only a single solar entry can be judged from the controls. A repeating or lunar one may
    // still have a later occurrence, which Save looks up.
    if (!lunar() && CbLoop->currentIndex() == LoopOnce && now() > moment) {
        warn(TooLateText);
        ChkAlarm->setChecked(false);
    }
}

// ---- saving ----

void TFrmPlan::BtnOkClick()
{
    // When Save returns false the dialog stays open with the input as typed.
    if (Save()) accept();
}

// The steps that can refuse, an impossible lunar date and no free key, come before any field of an
// existing entry is changed, so a false result leaves the data as it was. Later problems with the
// participants file or the alarm are reported, but the entry is still saved.
bool TFrmPlan::Save()
{
    // The time is read once, so the year, creation stamp and alarm test agree even if midnight
    // passes meanwhile.
    const double moment = now();
    const int year = dt::decode(moment).year;
    const bool isLunar = lunar();

    // A lunar month and day must make a date of this year, where the entry keeps them.
    double lunarStart = 0;
    if (isLunar) {
        const dt::Civil t = dt::decode(moment);
        const int month = numberIn(EdLeapMon).value_or(t.month);
        const int day = numberIn(EdLeapDay).value_or(t.day);
        // The lunar month and day are stored as though they were a solar date of this year, so the
        // pair has to exist there as well: 30 February is refused, and 29 February too in a common
        // year. Text that is no number was replaced by today's month or day.
        const auto date = month >= 1 && month <= 12 && day >= 1 && day <= 30 ? dt::encodeDate(year, month, day)
                                                                               : std::nullopt;
        if (!date) {
            warn("음력 " + std::to_string(month) + "월 " + std::to_string(day) + "일은 저장할 수 없는 날짜입니다.");
            return false;
        }
        lunarStart = *date;
    }

    // Holds the new entry until it joins the list, so an early return frees it. item points at the
    // same object and stays valid after the move, because only the ownership changes hands.
    std::unique_ptr<TScheduleItem> added;
    TScheduleItem *item = entry_;
    if (!item) {
        added = std::make_unique<TScheduleItem>();
        try {
            added->Key = NextRecordId(data_.ScheduleList, "sc", [](const auto &p) { return p->Key.str(); });
        } catch (const RecordIdError &) {
            warn("더 이상 일정을 추가할 수 없습니다.");
            return false;
        }
        added->Created = moment;
        item = added.get();
    }
    const std::string key = item->Key.str();
    auto &alarms = store_.SmsAlarmList;
    TSmsAlarmItem *record = nullptr;
    for (const auto &a : alarms)
        if (a->Key == key) record = a.get();
    // Alarm records are matched by key, and a match is pointed at the entry now being saved.
    if (record) record->Entry = item;

    item->IsLunar = isLunar;
    item->UseTime = timed();
    if (isLunar) {
        // Lunar 5 May saved in 2025 is kept as 2025-05-05. It has no length, so the end equals the
        // start and SpanDays is 0.
        item->Start = lunarStart;
        item->End = lunarStart;
    } else if (item->UseTime) {
        // The slot is turned into minutes of its day: slot 19 gives 570, which is 09:30. Entries
        // without a time keep the bare dates.
        item->Start = dt::fromDayAndMinute(dt::dayNumber(startDate()), startSlot() * 30);
        item->End = dt::fromDayAndMinute(dt::dayNumber(finalDate()), finalSlot() * 30);
    } else {
        item->Start = startDate();
        item->End = finalDate();
    }
    item->HasPeople = !participants_.empty();
    // The number of days after the first: from the 3rd to the 5th is 2.
    item->SpanDays = isLunar ? 0 : std::int32_t(std::max<std::int64_t>(0, dt::daysBetween(startDate(), finalDate())));
    item->Kind = std::clamp(CbSort->currentIndex(), 0, 4);
    item->RepeatCode = RepeatCodeOf(Repeat());
    item->Title = TrimBlanks(text::us(EdTitle->text()));
    item->Place = TrimBlanks(text::us(EdPlace->text()));
    item->Memo = TrimBlanks(text::us(MmPlan->toPlainText()));
    item->AlarmSms = ChkAlarm->isChecked();

    // The people list, replaced as a whole; none left: no list.
    const std::string list = PeopleListFile(folder_, key);
    if (item->HasPeople) {
        std::string bytes;
        for (const PlanPerson *p : participants_) bytes += text::toCp949(p->Id) + "\r\n";
        QDir().mkpath(QString::fromStdString(folder_));
        std::string error;
        // The file is replaced as a whole and is readable by its owner only. A failed write is
        // reported and the save goes on.
        if (!paths::writeFileAtomic(list, bytes, 0600, &error)) warn("참석자 목록을 저장할 수 없습니다.\n" + error);
    } else {
        QFile::remove(QString::fromStdString(list));
    }

    // The entry must be in the list before the index files are deleted and built again below,
    // since they are made from data_.
    if (added) data_.ScheduleList.push_back(std::move(added));
    // The year indexes from before the change are stale.
    DeleteTmpFiles(folder_);

    // The callback takes over the removal when there is one; otherwise the records with this key
    // are erased here. Either way record must not be used afterwards, as it may point to an erased
    // object.
    const auto removeAlarm = [&] {
        if (parts_.RemoveScheduleAlarm) {
            parts_.RemoveScheduleAlarm(key);
            return;
        }
        alarms.erase(std::remove_if(alarms.begin(), alarms.end(), [&](const auto &a) { return a->Key == key; }),
                     alarms.end());
    };
    if (alarmAtOpening_ && !item->AlarmSms) {
        removeAlarm();
    } else if (item->AlarmSms) {
        // An alarm whose moment has passed (the entry was moved) can no longer come; the event
        // booked for the old date must not come either.
        const std::optional<double> next = NextAnniversaryTime(data_, *item, folder_, moment);
        // The alarm is due one day before the next occurrence. An entry for tomorrow 08:00 saved
        // today at 10:00 is already two hours late, so the tick is taken back in the saved entry
        // as well.
        if (!next || dt::addDays(*next, -1) <= moment) {
            warn(TooLateText);
            item->AlarmSms = false;
            removeAlarm();
        } else {
            // An existing record is used again, so a key never gets a second alarm.
            if (!record) {
                auto a = std::make_unique<TSmsAlarmItem>();
                a->Entry = item;
                a->Key = key;
                record = a.get();
                alarms.push_back(std::move(a));
            }
            try {
                if (parts_.ArmScheduleAlarm) parts_.ArmScheduleAlarm(*record);
            } catch (const std::exception &e) {
                // The entry is kept; the alarm is booked again at its next save.
                warn(std::string("알람문자를 예약하지 못했습니다.\n") + e.what());
            }
        }
    } else {
        // Reached when the entry had no alarm and gets none. The index files have just been
        // deleted, so this year's is built again here.
        BuildYearIndex(data_, year, folder_);
    }

    if (isLunar) {
        data_.LastLunarConversion = LunarToSolarThisYear(year, item->Start);
        // 0 means that this lunar year has no such day, for example day 30 of a 29-day month. The
        // entry is kept and no conversion is announced.
        if (data_.LastLunarConversion > 0) {
            const dt::Civil l = dt::decode(item->Start);
            inform(LunarConversionText(l.year, l.month, l.day, data_.LastLunarConversion));
        }
    }
    // From here on the dialog edits this entry; a second save would otherwise add a copy.
    entry_ = item;
    return true;
}

// ---- Esc, focus, showing ----

void TFrmPlan::reject()
{
    // An open panel takes the first Esc, the people panel before the calculator, and only with
    // both closed does the dialog itself close.
    if (PnlPeople->isVisible()) {
        PnlPeople->hide();
        return;
    }
    if (PnlCal->isVisible()) {
        PnlCal->hide();
        return;
    }
    TSkinForm::reject();
}

bool TFrmPlan::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == BtnOk) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            // Under the pointer the button turns bold, larger and white on dark. On leaving, the
            // font and the form's own palette colours are put back.
            const bool over = event->type() == QEvent::Enter;
            BtnOk->setFont(UiFont(over ? CaptionFontSize + 1 : 9, over));
            QPalette pal = BtnOk->palette();
            pal.setColor(QPalette::ButtonText, over ? QColor(Qt::white) : palette().color(QPalette::ButtonText));
            pal.setColor(QPalette::Button, over ? TColorToQColor(BorderColour) : palette().color(QPalette::Button));
            BtnOk->setPalette(pal);
        }
    } else if (auto *w = qobject_cast<QWidget *>(watched)) {
        if (event->type() == QEvent::FocusIn) setBase(w, FocusedColour);
        else if (event->type() == QEvent::FocusOut) setBase(w, UnfocusedColour);
    }
    // The events are only observed; passing them on lets the controls do their normal focus and
    // hover work.
    return TSkinForm::eventFilter(watched, event);
}

void TFrmPlan::showEvent(QShowEvent *event)
{
    TSkinForm::showEvent(event);
    // Slides down into its place.
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(300);
    // The window starts 40 pixels above the place it was given and reaches it in 300 ms, so its
    // position must be final before it is shown. The animation deletes itself when it stops.
    slide->setStartValue(pos() - QPoint(0, 40));
    slide->setEndValue(pos());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Shows the dialog modally at At and returns true when the entry was saved and the dialog
// accepted. A null Item adds a new entry at Date with Title; for an existing one those two are not
// used.
bool EditScheduleEntry(QWidget *Owner, QPoint At, const std::string &Title, double Date, TScheduleItem *Item,
                       CalendarData &Data, TDataStore &Store, const std::string &Folder, const TFrmPlan::Parts &Parts,
                       const dt::Clock *Clock)
{
    TFrmPlan form(Data, Store, Folder, Parts, Clock, Owner);
    form.Open(Item, Date, Title);
    int x = At.x(), y = At.y();
    // The position is corrected before the move because showEvent takes the window's place at that
    // time as the end of its slide.
    KeepInWorkArea(x, y, form.width(), form.height());
    form.move(x, y);
    return form.exec() == QDialog::Accepted;
}
