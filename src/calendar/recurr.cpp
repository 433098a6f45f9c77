/*
 * Lets the user compose an iCalendar RRULE on a daily, weekly, monthly or yearly tab and returns
 * it as text. Selecting a tab resets controls to defaults taken from the start date; later changes
 * pass through changed() to BuildRecurrenceRule, which writes the whole rule anew from the current
 * tab and shows its description in the status bar. Code that sets several controls raises
 * updating_ meanwhile, so that no rule is built from a half-set state. LoadRecurrenceRule goes the
 * other way, from rule text to ticks. It has to follow SetStart, which returns to the monthly tab
 * with its defaults.
 */
#include "calendar/recurr.h"

#include "calendar/rrule.h"
#include "controls/AlignEdit.h"
#include "controls/EzBtn.h"
#include "controls/GroupCheckBox.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "core/uihelpers.h"
#include "platform/datetime.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

constexpr unsigned SkinShadow = 2960685;
constexpr unsigned SkinFrame = 12615680;
constexpr unsigned SkinBody = 15921906;
constexpr unsigned FocusedColour = 9436895;

// Dialog heights of the tabs.
constexpr int TabHeights[] = {272, 240, 629, 513};

// Monday comes first, so an item's index equals both QDate::dayOfWeek() - 1 and the index into
// RRuleDayCodes; reordering the list would tick and write the wrong weekdays.
const QStringList WeekdayItems = {"월", "화", "수", "목", "금", "토", "일"};
// The unit shown after the interval, indexed by tab like TabHeights; a new tab needs an entry in
// both.
constexpr const char *UnitWords[] = {"일", "주", "개월", "년"};

QStringList monthItems()
{
    QStringList items;
    for (int m = 1; m <= 12; ++m)
        items << QString::asprintf("%2d", m) + QStringLiteral("월");
    return items;
}

// With fromEnd the labels run from 31 down to 1, so index 0 is the 31st day from the end and index
// 30 the last day of the month. monthDays and LoadRecurrenceRule rely on this order.
QStringList dayItems(bool fromEnd)
{
    QStringList items;
    for (int i = 1; i <= 31; ++i)
        items << QString::asprintf("%2d", fromEnd ? 32 - i : i) + QStringLiteral("일");
    return items;
}

// Five weeks of seven weekdays in one flat list: index / 7 is the row and index % 7 the weekday.
// Index 16, for example, is row 2, weekday 2: the third Wednesday in the left group.
QStringList weekRows()
{
    QStringList items;
    for (int row = 0; row < 5; ++row)
        items << WeekdayItems;
    return items;
}

TCheckGroup *checkGroup(QWidget *parent, const char *name, const QString &title, const QStringList &items,
                        int columns)
{
    auto *g = new TCheckGroup(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setTitle(title);
    g->SetColumns(columns);
    g->SetItems(items);
    return g;
}

// Accepts the text only if all of it, apart from surrounding blanks, is a decimal number that fits
// an int. Empty text, "3x" and an overflowing number give the fallback; a negative number passes,
// so callers check the range themselves.
int numberOf(const QString &text, int fallback)
{
    const std::string s = text.trimmed().toStdString();
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return (s.empty() || ec != std::errc() || end != s.data() + s.size()) ? fallback : v;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &i : items)
        out += (out.empty() ? "" : ",") + i;
    return out;
}

bool anyChecked(const TCheckGroup *g)
{
    for (int i = 0; i < g->ButtonCount(); ++i) {
        if (g->GetItemChecked(i))
            return true;
    }
    return false;
}

void clearGroup(TCheckGroup *g)
{
    for (int i = 0; i < g->ButtonCount(); ++i)
        g->SetItemChecked(i, false);
}

// Numbers the ticked items consecutively from first, which may be negative: with first = -31, item
// 0 gives "-31" and item 30 gives "-1".
std::vector<std::string> tickedNumbers(const TCheckGroup *g, int first)
{
    std::vector<std::string> out;
    for (int i = 0; i < g->ButtonCount(); ++i) {
        if (g->GetItemChecked(i))
            out.push_back(std::to_string(first + i));
    }
    return out;
}

// Puts the same prefix before each ticked weekday: prefix "2" with Monday and Friday ticked gives
// 2MO and 2FR, an empty prefix gives MO and FR. The modulo lets it also take groups of several
// weekday rows.
std::vector<std::string> tickedCodes(const TCheckGroup *g, const std::string &prefix)
{
    std::vector<std::string> out;
    for (int i = 0; i < g->ButtonCount(); ++i) {
        if (g->GetItemChecked(i))
            out.push_back(prefix + std::string(RRuleDayCodes[std::size_t(i % 7)]));
    }
    return out;
}

TAlignEdit *numberEdit(QWidget *parent, const char *name)
{
    auto *e = new TAlignEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->SetAlignment(Qt::AlignRight);
    e->SetColorOnFocus(TColorToQColor(FocusedColour));
    e->SetColorOnNoFocus(Qt::white);
    return e;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QDateEdit *datePicker(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
    d->setCalendarPopup(true);
    return d;
}

} // namespace

TFrmRecurr::TFrmRecurr(QWidget *parent) : TSkinForm(parent)
{
    setObjectName(QStringLiteral("TFrmRecurr"));
    setWindowTitle(QStringLiteral("반복 설정"));
    setModal(true);
    setFont(UiFont(9));
    SetSkin(TColorToQColor(SkinShadow), TColorToQColor(SkinFrame), TColorToQColor(SkinBody));
    AddSkinButtons(CloseButton);

    MDTabSet = new TMDTabSet(this);
    MDTabSet->setObjectName(QStringLiteral("MDTabSet"));
    MDTabSet->SetButtons({});
    for (const char *caption : {"매일", "매주", "매월", "매년"})
        MDTabSet->Tabs().Add(QString::fromUtf8(caption));
    // The updating_ test keeps SetTabIndex in SelectRecurrenceTab from running the tab's defaults
    // a second time, since that method calls MDTabSetTabSelected itself.
    MDTabSet->OnTabSelected = [this](TMDTabSet *, TMDTab *tab, bool selected) {
        if (selected && !updating_)
            MDTabSetTabSelected(tab->Index());
    };

    DateStart = datePicker(this, "DateStart");
    LblInterval = label(this, "LblInterval", QStringLiteral("간격:"));
    EdInterval = numberEdit(this, "EdInterval");
    LblPeriod = label(this, "LblPeriod", QString());
    CbOptions = new QComboBox(this);
    CbOptions->setObjectName(QStringLiteral("CbOptions"));
    CbOptions->addItems({QStringLiteral("계속"), QStringLiteral("횟수"), QStringLiteral("종료일")});
    EdCount = numberEdit(this, "EdCount");
    DateFinal = datePicker(this, "DateFinal");
    LblFinalMent = label(this, "LblFinalMent", QString());

    ChkDailyMonth = checkGroup(this, "ChkDailyMonth", QString(), monthItems(), 6);
    ChkWeeky = checkGroup(this, "ChkWeeky", QString(), WeekdayItems, 7);

    PnlMonth = new QWidget(this);
    PnlMonth->setObjectName(QStringLiteral("PnlMonth"));
    ChkMonthWeek = checkGroup(PnlMonth, "ChkMonthWeek", QStringLiteral("그달의 모든"), WeekdayItems, 7);
    ChkMonthADay = checkBox(PnlMonth, "ChkMonthADay", QStringLiteral("이달의"));
    EdMonth = numberEdit(PnlMonth, "EdMonth");
    LblMonthADay = label(PnlMonth, "LblMonthADay", QStringLiteral("번째날"));
    ChkMonthLast = checkBox(PnlMonth, "ChkMonthLast", QStringLiteral("마지막에서"));
    ChkMonthLeft = checkGroup(PnlMonth, "ChkMonthLeft", QString(), weekRows(), 7);
    ChkMonthRight = checkGroup(PnlMonth, "ChkMonthRight", QString(), weekRows(), 7);

    PnlMonthDay = new QWidget(this);
    PnlMonthDay->setObjectName(QStringLiteral("PnlMonthDay"));
    ChkMonthDay = checkGroup(PnlMonthDay, "ChkMonthDay", QString(), dayItems(false), 7);
    ChkMonthDayLast = checkGroup(PnlMonthDay, "ChkMonthDayLast", QString(), dayItems(true), 7);

    PnlYear = new QWidget(this);
    PnlYear->setObjectName(QStringLiteral("PnlYear"));
    ChkYearMonth = checkGroup(PnlYear, "ChkYearMonth", QString(), monthItems(), 6);
    ChkWeek = checkGroup(PnlYear, "ChkWeek", QStringLiteral("그달의 모든"), WeekdayItems, 7);
    ChkYear = checkBox(PnlYear, "ChkYear", QStringLiteral("1년중"));
    EdWeekTh = numberEdit(PnlYear, "EdWeekTh");
    LblYear = label(PnlYear, "LblYear", QStringLiteral("번째주"));
    ChkYearLast = checkBox(PnlYear, "ChkYearLast", QStringLiteral("마지막에서"));

    StatusBar = new TStatusBar(this, 1);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    BtnOk = new QToolButton(this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setText(QStringLiteral("확인(&O)"));
    BtnOk->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtnOk->setAutoRaise(true);
    QImage ok;
    // Only the left half of the picture becomes the icon. A width below 2 would leave an empty
    // half, so then, or when the resource does not load, the button keeps its text alone.
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", ok) && ok.width() >= 2)
        BtnOk->setIcon(QIcon(QPixmap::fromImage(ok.copy(0, 0, ok.width() / 2, ok.height()))));

    // Every change rebuilds; the handlers that clear other ticks run first.
    for (TCheckGroup *g : {ChkDailyMonth, ChkWeeky, ChkYearMonth})
        g->OnClick = [this] { changed(); };
    ChkMonthWeek->OnClick = [this] { ChkMonthWeekClick(); };
    ChkMonthLeft->OnClick = [this] { ChkMonthOrdinalClick(ChkMonthLeft); };
    ChkMonthRight->OnClick = [this] { ChkMonthOrdinalClick(ChkMonthRight); };
    ChkMonthDay->OnClick = [this] { ChkMonthDayClick(ChkMonthDay); };
    ChkMonthDayLast->OnClick = [this] { ChkMonthDayClick(ChkMonthDayLast); };
    ChkWeek->OnClick = [this] { ChkWeekClick(); };
    // The boxes are connected by clicked, which setChecked does not emit. The code can therefore
    // change them without starting these handlers, which would otherwise call each other when one
    // box unticks the other.
    connect(ChkMonthADay, &QCheckBox::clicked, this, [this] { ChkMonthADayClick(ChkMonthADay); });
    connect(ChkMonthLast, &QCheckBox::clicked, this, [this] { ChkMonthADayClick(ChkMonthLast); });
    connect(ChkYear, &QCheckBox::clicked, this, [this] { ChkYearClick(ChkYear); });
    connect(ChkYearLast, &QCheckBox::clicked, this, [this] { ChkYearClick(ChkYearLast); });
    connect(CbOptions, &QComboBox::currentIndexChanged, this, [this] { CbOptionsChange(); });
    for (TAlignEdit *e : {EdInterval, EdCount, EdMonth, EdWeekTh}) {
        // An emptied box does not rebuild, because the user is probably about to type a new
        // number. Until then rule_ keeps the old value; BtnOkClick rebuilds so that the final rule
        // matches the boxes.
        e->OnChange = [this, e] {
            if (!e->Text().isEmpty())
                changed();
        };
    }
    for (QDateEdit *d : {DateStart, DateFinal}) {
        connect(d, &QDateEdit::dateChanged, this, [this] { changed(); });
        d->installEventFilter(this);
    }
    connect(BtnOk, &QToolButton::clicked, this, [this] { BtnOkClick(); });

    resize(DesignWidth, TabHeights[TabMonthly]);
    // Also brings the form into its first valid state: it selects the monthly tab, places the
    // controls and builds a rule, so rule_ is filled before the user touches anything.
    SetStart(dt::today());
}

TFrmRecurr::~TFrmRecurr() = default;

// The start date itself is not written into the rule; it only supplies the defaults of the tabs.
// Calling this discards what was entered on the monthly tab, because that tab is selected again.
void TFrmRecurr::SetStart(double start)
{
    updating_ = true;
    DateStart->setDate(dt::toQDate(start));
    updating_ = false;
    SelectRecurrenceTab(TabMonthly);
}

// Runs the tab's defaults even if the tab is already current, which LoadRecurrenceRule needs to
// begin from a known state. An index outside 0..3 is moved to the nearest tab.
void TFrmRecurr::SelectRecurrenceTab(int index)
{
    index = std::clamp(index, 0, 3);
    if (MDTabSet->TabIndex() != index) {
        updating_ = true;
        MDTabSet->SetTabIndex(index);
        updating_ = false;
    }
    MDTabSetTabSelected(index);
}

// Resets the interval, the count, the end option and the end date, and the ticks handled in the
// tab's case, then shows the tab's controls. Changes are held back until all is set; the rule is
// built at the end.
void TFrmRecurr::MDTabSetTabSelected(int index)
{
    updating_ = true;
    tab_ = index;
    EdInterval->SetText(QStringLiteral("1"));
    EdCount->SetText(QStringLiteral("10"));
    CbOptions->setCurrentIndex(0);
    const QDate start = DateStart->date();
    QDate final = start;
    switch (index) {
    case TabDaily:
        // The first Monday strictly after the start: a Sunday start gives the next day, a Monday
        // start the Monday a week later.
        final = start.addDays(1);
        while (final.dayOfWeek() != Qt::Monday)
            final = final.addDays(1);
        break;
    case TabWeekly:
        final = start.addDays(35);
        clearGroup(ChkWeeky);
        // dayOfWeek() runs from 1 (Monday) to 7 (Sunday), the items from 0 to 6. A weekly rule
        // thus starts out with the weekday of the start date.
        ChkWeeky->SetItemChecked(start.dayOfWeek() - 1, true);
        break;
    case TabMonthly:
        // A month short of three years: a start on 2024-05-15 proposes 2027-04-15.
        final = start.addYears(3).addMonths(-1);
        for (TCheckGroup *g : {ChkMonthWeek, ChkMonthLeft, ChkMonthRight, ChkMonthDay, ChkMonthDayLast})
            clearGroup(g);
        ChkMonthADay->setChecked(false);
        ChkMonthLast->setChecked(false);
        EdMonth->SetText(QStringLiteral("1"));
        break;
    case TabYearly:
        final = start.addYears(5);
        EdWeekTh->SetText(QStringLiteral("1"));
        // The day-of-month groups are shared by the monthly and yearly tabs, so days ticked on the
        // other tab are cleared here rather than carried over.
        clearGroup(ChkMonthDay);
        clearGroup(ChkMonthDayLast);
        break;
    }
    DateFinal->setDate(final);
    ChkDailyMonth->setVisible(index == TabDaily);
    ChkWeeky->setVisible(index == TabWeekly);
    PnlMonth->setVisible(index == TabMonthly);
    PnlMonthDay->setVisible(index == TabMonthly || index == TabYearly);
    PnlYear->setVisible(index == TabYearly);
    LblPeriod->setText(QString::fromUtf8(UnitWords[index]));
    updating_ = false;
    // Called directly because setCurrentIndex(0) above emits nothing when the option was already
    // 0, and the count and end date fields must still be shown or hidden to match. updating_ has
    // to be false by now, or the rebuild would be dropped.
    CbOptionsChange();
    updateMonthEnables();
    updateYearEnables();
    resize(width(), TabHeights[index]);
    // resize() brings no resize event when the size stays the same, and a hidden form gets it only
    // later, so the controls are placed here at once.
    placeControls();
    BuildRecurrenceRule();
}

// Options: 0 repeats without end, 1 stops after a count, 2 stops at a date. At most one of the two
// end fields is visible, in line with the rule, which may carry COUNT or UNTIL but not both.
void TFrmRecurr::CbOptionsChange()
{
    const int option = CbOptions->currentIndex();
    EdCount->setVisible(option == 1);
    DateFinal->setVisible(option == 2);
    LblFinalMent->setVisible(option != 0);
    LblFinalMent->setText(option == 1 ? QStringLiteral("번만") : option == 2 ? QStringLiteral("까지") : QString());
    changed();
}

void TFrmRecurr::ChkMonthWeekClick()
{
    // While updating_ is set the caller is arranging the ticks itself, and clearing the
    // week-of-month groups would undo its work. The flag is also not a counter: this block would
    // lower it too early for the caller.
    if (!updating_) {
        const int i = ChkMonthWeek->ItemIndex();
        if (i >= 0 && ChkMonthWeek->GetItemChecked(i)) {
            // Every-weekday ticks and week-of-month ticks would both be BYDAY items.
            updating_ = true;
            clearGroup(ChkMonthLeft);
            clearGroup(ChkMonthRight);
            updating_ = false;
        }
    }
    updateMonthEnables();
    changed();
}

// A ticked week of the month, such as the second Monday, replaces the every-weekday ticks, the
// position boxes and the days of the month. BYDAY and BYMONTHDAY in one monthly rule would
// restrict each other, leaving only dates that satisfy both. Unticking clears nothing and just
// rebuilds.
void TFrmRecurr::ChkMonthOrdinalClick(TCheckGroup *group)
{
    if (updating_)
        return;
    const int i = group->ItemIndex();
    if (i >= 0 && group->GetItemChecked(i)) {
        updating_ = true;
        clearGroup(ChkMonthWeek);
        ChkMonthADay->setChecked(false);
        ChkMonthLast->setChecked(false);
        clearGroup(ChkMonthDay);
        clearGroup(ChkMonthDayLast);
        updating_ = false;
        updateMonthEnables();
    }
    changed();
}

// Ticking a day of the month removes week-of-month ticks and the position boxes but leaves the
// every-weekday ticks. Friday together with day 13 is thus possible and means each Friday the
// 13th.
void TFrmRecurr::ChkMonthDayClick(TCheckGroup *group)
{
    if (updating_)
        return;
    const int i = group->ItemIndex();
    if (i >= 0 && group->GetItemChecked(i))
        ClearMonthOrdinals();
    changed();
}

// Lowers updating_ at its end whatever it was before, so it must not be called from inside another
// updating_ block. The enables are refreshed afterwards because the position boxes have changed.
void TFrmRecurr::ClearMonthOrdinals()
{
    updating_ = true;
    ChkMonthADay->setChecked(false);
    ChkMonthLast->setChecked(false);
    clearGroup(ChkMonthLeft);
    clearGroup(ChkMonthRight);
    updating_ = false;
    updateMonthEnables();
}

// The two boxes exclude each other, as both would set BYSETPOS with opposite signs from the same
// number in EdMonth; both may be off.
void TFrmRecurr::ChkMonthADayClick(QCheckBox *box)
{
    if (box->isChecked())
        (box == ChkMonthADay ? ChkMonthLast : ChkMonthADay)->setChecked(false);
    updateMonthEnables();
    changed();
}

void TFrmRecurr::ChkWeekClick()
{
    updateYearEnables();
    changed();
}

void TFrmRecurr::ChkYearClick(QCheckBox *box)
{
    if (box->isChecked())
        (box == ChkYear ? ChkYearLast : ChkYear)->setChecked(false);
    changed();
}

// A position needs weekdays to count among, so the boxes are usable only while an every-weekday
// item is ticked. A box disabled here keeps its tick, but BuildRecurrenceRule ignores it as long
// as no weekday is ticked.
void TFrmRecurr::updateMonthEnables()
{
    const bool any = anyChecked(ChkMonthWeek);
    ChkMonthADay->setEnabled(any);
    ChkMonthLast->setEnabled(any);
    EdMonth->setEnabled(any && (ChkMonthADay->isChecked() || ChkMonthLast->isChecked()));
}

void TFrmRecurr::updateYearEnables()
{
    const bool any = anyChecked(ChkWeek);
    ChkYear->setEnabled(any);
    ChkYearLast->setEnabled(any);
    EdWeekTh->setEnabled(any);
}

// The common end of the handlers: rebuilds the rule unless a block under updating_ is still
// setting controls, in which case that code builds it when done.
void TFrmRecurr::changed()
{
    if (!updating_)
        BuildRecurrenceRule();
}

std::vector<std::string> TFrmRecurr::monthDays() const
{
    // Days from the start of the month, then from its end ("1일" of the second list is -1).
    std::vector<std::string> days = tickedNumbers(ChkMonthDay, 1);
    // Item 0 of this group is labelled 31 and item 30 is labelled 1, so numbering from -31 gives
    // each label its negative: the item labelled 3 has index 28 and yields -3.
    const auto fromEnd = tickedNumbers(ChkMonthDayLast, -31);
    days.insert(days.end(), fromEnd.begin(), fromEnd.end());
    return days;
}

// Reads only the controls of the current tab, so ticks left on hidden tabs do no harm. Parts at
// their default are left out: a weekly rule with nothing ticked and interval 1 is just
// RRULE:FREQ=WEEKLY.
void TFrmRecurr::BuildRecurrenceRule()
{
    std::string rule = "RRULE:FREQ=";
    const int interval = numberOf(EdInterval->Text(), 1);
    const int count = numberOf(EdCount->Text(), 0);
    // Adds nothing for an empty list, because a part without a value, such as ";BYDAY=", is not
    // valid in an RRULE.
    const auto part = [&rule](const char *name, const std::vector<std::string> &items) {
        if (!items.empty())
            rule += std::string(";") + name + "=" + joined(items);
    };
    switch (tab_) {
    case TabDaily:
        rule += "DAILY";
        part("BYMONTH", tickedNumbers(ChkDailyMonth, 1));
        break;
    case TabWeekly:
        rule += "WEEKLY";
        part("BYDAY", tickedCodes(ChkWeeky, {}));
        break;
    case TabMonthly: {
        rule += "MONTHLY";
        std::vector<std::string> days = tickedCodes(ChkMonthWeek, {});
        std::string setPos;
        const int nth = numberOf(EdMonth->Text(), 0);
        // The position is used only with at least one weekday and a number above 0. Monday and
        // Friday with position 2 give BYDAY=MO,FR;BYSETPOS=2, the second date among all Mondays
        // and Fridays of the month; the other box gives -2, the last but one.
        if (!days.empty() && nth > 0) {
            if (ChkMonthADay->isChecked())
                setPos = std::to_string(nth);
            else if (ChkMonthLast->isChecked())
                setPos = "-" + std::to_string(nth);
        }
        // Ticks of the week-of-month groups are skipped when a position is set, since BYSETPOS
        // already chooses among the plain weekdays.
        if (setPos.empty()) {
            // Week-of-month ticks, row by row: rows 1..5 from the start, -5..-1 from the end.
            for (int i = 0; i < ChkMonthLeft->ButtonCount(); ++i) {
                if (ChkMonthLeft->GetItemChecked(i))
                    days.push_back(std::to_string(i / 7 + 1) + std::string(RRuleDayCodes[std::size_t(i % 7)]));
            }
            for (int i = 0; i < ChkMonthRight->ButtonCount(); ++i) {
                // Row 0 stands for the fifth week from the end and row 4 for the last: index 28
                // gives 28 / 7 + 1 - 6 = -1, so a tick on its Monday writes -1MO.
                if (ChkMonthRight->GetItemChecked(i))
                    days.push_back(std::to_string(i / 7 + 1 - 6) + std::string(RRuleDayCodes[std::size_t(i % 7)]));
            }
        }
        part("BYDAY", days);
        if (!setPos.empty()) {
            rule += ";BYSETPOS=" + setPos;
        } else {
            part("BYMONTHDAY", monthDays());
        }
        break;
    }
    case TabYearly: {
        rule += "YEARLY";
        part("BYMONTH", tickedNumbers(ChkYearMonth, 1));
        std::string prefix;
        const int nth = numberOf(EdWeekTh->Text(), 0);
        // One number serves all ticked weekdays. Without a box ticked, or with a number below 1,
        // the prefix stays empty and every such weekday of the year or of the ticked months is
        // meant.
        if (nth > 0 && ChkYear->isChecked())
            prefix = std::to_string(nth);
        else if (nth > 0 && ChkYearLast->isChecked())
            prefix = "-" + std::to_string(nth);
        part("BYDAY", tickedCodes(ChkWeek, prefix));
        part("BYMONTHDAY", monthDays());
        break;
    }
    }
    // An interval of 1 is the RRULE default and is not written; 0, negative or unreadable input
    // ends up the same way.
    if (interval > 1)
        rule += ";INTERVAL=" + std::to_string(interval);
    // With a count of 0 or unreadable text no COUNT is written, and the rule then repeats without
    // end.
    if (CbOptions->currentIndex() == 1 && count > 0)
        rule += ";COUNT=" + std::to_string(count);
    if (CbOptions->currentIndex() == 2) {
        const QDate d = DateFinal->date();
        // The chosen end date is written as midnight UTC: 2026-03-31 becomes
        // UNTIL=20260331T000000Z.
        rule += ";UNTIL=" + d.toString(QStringLiteral("yyyyMMdd")).toStdString() + "T000000Z";
    }
    rule_ = rule;

    const std::string description = DescribeRecurrence(rule_);
    // The part of the description before its first comma is put in brackets: "A, B, C" is shown as
    // "[A] B, C". A description without a comma is shown unchanged.
    const auto comma = description.find(',');
    std::string shown = description;
    if (comma != std::string::npos) {
        std::string rest = description.substr(comma + 1);
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        shown = "[" + description.substr(0, comma) + "] " + rest;
    }
    StatusBar->SetPanelText(0, text::qs(shown));
}

// Selects the tab of the rule's frequency, with monthly for anything other than daily, weekly or
// yearly, then replaces the tab's defaults by what the rule says. It ends by rebuilding, so rule_
// holds the text as this form writes it, which may differ from the text passed in.
void TFrmRecurr::LoadRecurrenceRule(std::string_view rule)
{
    const RRule r = parseRRule(rule);
    const int tab = r.freq == RRuleFreq::Daily    ? TabDaily
                    : r.freq == RRuleFreq::Weekly ? TabWeekly
                    : r.freq == RRuleFreq::Yearly ? TabYearly
                                                  : TabMonthly;
    // Must come before the ticks are set, because selecting a tab overwrites the interval, the end
    // option and several groups.
    SelectRecurrenceTab(tab);
    updating_ = true;
    // The tab's defaults leave some ticks of an earlier visit; the rule says all there is.
    for (TCheckGroup *g : {ChkDailyMonth, ChkWeeky, ChkYearMonth, ChkWeek, ChkMonthWeek, ChkMonthLeft, ChkMonthRight,
                           ChkMonthDay, ChkMonthDayLast})
        clearGroup(g);
    for (QCheckBox *b : {ChkMonthADay, ChkMonthLast, ChkYear, ChkYearLast})
        b->setChecked(false);
    std::optional<double> until;
    for (const auto &[name, value] : rruleParts(rule)) {
        if (name == "UNTIL")
            until = ParseRRuleDate(value);
    }
    const auto tickDays = [&] {
        // The inverse of monthDays: day 15 ticks item 14 of the first group, while -1 ticks item
        // 30 and -31 item 0 of the second.
        for (int d : r.byMonthDay)
            (d > 0 ? ChkMonthDay : ChkMonthDayLast)->SetItemChecked(d > 0 ? d - 1 : d + 31, true);
    };
    switch (tab) {
    case TabDaily:
        for (int m : r.byMonth)
            ChkDailyMonth->SetItemChecked(m - 1, true);
        break;
    case TabWeekly:
        for (const RRuleDay &d : r.byDay)
            ChkWeeky->SetItemChecked(d.weekday, true);
        break;
    case TabMonthly:
        if (!r.bySetPos.empty()) {
            for (const RRuleDay &d : r.byDay)
                ChkMonthWeek->SetItemChecked(d.weekday, true);
            // The form has one position field, so only the first BYSETPOS value is taken; its sign
            // chooses the box and its size goes into EdMonth.
            const int p = r.bySetPos.front();
            (p > 0 ? ChkMonthADay : ChkMonthLast)->setChecked(true);
            EdMonth->SetText(QString::number(std::abs(p)));
        } else {
            // The inverse of the row arithmetic in BuildRecurrenceRule: 2MO ticks left item 7, and
            // -1MO ticks right item (-1 + 5) * 7 = 28. A weekday without an ordinal, or with one
            // beyond five, goes to the every-weekday group.
            for (const RRuleDay &d : r.byDay) {
                if (d.ordinal >= 1 && d.ordinal <= 5)
                    ChkMonthLeft->SetItemChecked((d.ordinal - 1) * 7 + d.weekday, true);
                else if (d.ordinal <= -1 && d.ordinal >= -5)
                    ChkMonthRight->SetItemChecked((d.ordinal + 5) * 7 + d.weekday, true);
                else
                    ChkMonthWeek->SetItemChecked(d.weekday, true);
            }
            tickDays();
        }
        break;
    case TabYearly:
        for (int m : r.byMonth)
            ChkYearMonth->SetItemChecked(m - 1, true);
        for (const RRuleDay &d : r.byDay) {
            ChkWeek->SetItemChecked(d.weekday, true);
            if (d.ordinal != 0) {
                (d.ordinal > 0 ? ChkYear : ChkYearLast)->setChecked(true);
                EdWeekTh->SetText(QString::number(std::abs(d.ordinal)));
            }
        }
        tickDays();
        break;
    }
    if (r.interval > 1)
        EdInterval->SetText(QString::number(r.interval));
    // COUNT takes precedence over UNTIL, as the option box can show only one of them; with
    // neither, the option stays at "계속" from the tab's defaults.
    if (r.count && *r.count > 0) {
        EdCount->SetText(QString::number(*r.count));
        CbOptions->setCurrentIndex(1);
    } else if (until) {
        DateFinal->setDate(dt::toQDate(*until));
        CbOptions->setCurrentIndex(2);
    }
    updating_ = false;
    CbOptionsChange();
    updateMonthEnables();
    updateYearEnables();
    BuildRecurrenceRule();
}

// Rebuilds before closing because emptying a number box does not: if the interval 3 was just
// deleted, rule_ still contains INTERVAL=3 until this call drops it.
void TFrmRecurr::BtnOkClick()
{
    BuildRecurrenceRule();
    accept();
}

void TFrmRecurr::resizeEvent(QResizeEvent *event)
{
    TSkinForm::resizeEvent(event);
    placeControls();
}

// Places controls from the form's size and tab_, so tab_ must be set before the call. Children of
// the panels are positioned relative to their panel.
void TFrmRecurr::placeControls()
{
    // The pointers below are used without a check, so nothing is placed while StatusBar, one of
    // the last controls to be created, is still null.
    if (!StatusBar)
        return;
    const int w = width();
    const int h = height();
    MDTabSet->setGeometry(6, 32, w - 12, 24);
    DateStart->setGeometry(10, 62, 100, 22);
    LblInterval->setGeometry(118, 62, 34, 22);
    EdInterval->setGeometry(152, 62, 36, 22);
    LblPeriod->setGeometry(192, 62, 34, 22);
    CbOptions->setGeometry(230, 62, 70, 22);
    EdCount->setGeometry(306, 62, 46, 22);
    DateFinal->setGeometry(306, 62, 100, 22);
    LblFinalMent->setGeometry(410, 62, 40, 22);

    const int inner = w - 20;
    int y = 92;
    // The daily and weekly groups share one spot, since only one of them is visible at a time.
    ChkDailyMonth->setGeometry(10, y, inner, 70);
    ChkWeeky->setGeometry(10, y, inner, 44);
    if (tab_ == TabMonthly) {
        PnlMonth->setGeometry(10, y, inner, 196);
        ChkMonthWeek->setGeometry(0, 0, inner, 44);
        ChkMonthADay->setGeometry(4, 50, 62, 22);
        EdMonth->setGeometry(68, 50, 30, 22);
        LblMonthADay->setGeometry(102, 50, 50, 22);
        ChkMonthLast->setGeometry(160, 50, 90, 22);
        ChkMonthLeft->setGeometry(0, 78, inner / 2 - 2, 116);
        ChkMonthRight->setGeometry(inner / 2 + 2, 78, inner - inner / 2 - 2, 116);
        y += 200;
    }
    if (tab_ == TabYearly) {
        PnlYear->setGeometry(10, y, inner, 130);
        ChkYearMonth->setGeometry(0, 0, inner, 56);
        ChkWeek->setGeometry(0, 58, inner, 44);
        ChkYear->setGeometry(4, 104, 56, 22);
        EdWeekTh->setGeometry(62, 104, 30, 22);
        LblYear->setGeometry(96, 104, 50, 22);
        ChkYearLast->setGeometry(160, 104, 90, 22);
        y += 132;
    }
    // The day-of-month panel goes below the tab's own panel: at 92 + 200 = 292 for monthly and 92
    // + 132 = 224 for yearly. It ends at 512 and 444, above the OK button at 571 and 455 for the
    // heights in TabHeights; a taller panel needs a larger height there.
    PnlMonthDay->setGeometry(10, y, inner, 220);
    ChkMonthDay->setGeometry(0, 0, inner, 108);
    ChkMonthDayLast->setGeometry(0, 112, inner, 108);
    BtnOk->setGeometry((w - 90) / 2, h - 58, 90, 28);
    StatusBar->setGeometry(2, h - 26, w - 4, 24);
}

bool TFrmRecurr::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
        (watched == DateStart || watched == DateFinal)) {
        // The cast is valid because watched was just compared with the two date pickers. The event
        // is still handed on, so the picker handles its focus as usual.
        auto *picker = static_cast<QDateEdit *>(watched);
        QPalette p = picker->palette();
        p.setColor(QPalette::Base, event->type() == QEvent::FocusIn ? TColorToQColor(FocusedColour) : QColor(Qt::white));
        picker->setPalette(p);
    }
    return TSkinForm::eventFilter(watched, event);
}

// The incoming text of rule is not loaded but cleared at once, so after a cancel the caller has an
// empty rule and false. A caller that wants to keep its old rule must hold a copy.
bool EditRecurrence(QWidget *owner, int x, int y, std::string &rule, double start)
{
    rule.clear();
    TFrmRecurr form(owner);
    form.SetStart(start);
    int left = x, top = y;
    // Uses the form's size, so it has to come after SetStart, which sets the height of the monthly
    // tab.
    KeepInWorkArea(left, top, form.width(), form.height());
    form.move(left, top);
    if (form.exec() != QDialog::Accepted)
        return false;
    rule = form.Rule();
    return true;
}
