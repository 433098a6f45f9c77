#pragma once
// TFrmRecurr: the recurrence editor ("반복 설정"), the modal dialog in which the user composes the
// recurrence rule of a Google Calendar event. Four tabs (daily, weekly, monthly, yearly) with
// check groups for months, weekdays, weekday ordinals and days of the month, an interval and an
// end condition; every change rebuilds the rule and shows its description in the status bar.

#include "controls/SkinForm.h"

#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QToolButton;
class QWidget;
class TAlignEdit;
class TCheckGroup;
class TMDTab;
class TMDTabSet;
class TStatusBar;

class TFrmRecurr : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int DesignWidth = 460;
    enum Tab { TabDaily = 0, TabWeekly = 1, TabMonthly = 2, TabYearly = 3 };

    explicit TFrmRecurr(QWidget *parent = nullptr);
    ~TFrmRecurr() override;

    // Sets DateStart and starts from the monthly tab's defaults.
    void SetStart(double start);
    // Selects a tab and applies its defaults, then rebuilds the rule.
    void SelectRecurrenceTab(int index);
    // Puts a rule of the kinds this dialog writes into its controls (tab, ticks, interval, end).
    void LoadRecurrenceRule(std::string_view rule);
    // Builds the rule from the controls and shows its description.
    void BuildRecurrenceRule();

    // The rule as last built.
    const std::string &Rule() const { return rule_; }

    // Components.
    TMDTabSet *MDTabSet = nullptr;
    QDateEdit *DateStart = nullptr;
    QLabel *LblInterval = nullptr;
    TAlignEdit *EdInterval = nullptr;
    QLabel *LblPeriod = nullptr;
    QComboBox *CbOptions = nullptr;
    TAlignEdit *EdCount = nullptr;
    QDateEdit *DateFinal = nullptr;
    QLabel *LblFinalMent = nullptr;
    TCheckGroup *ChkDailyMonth = nullptr;
    TCheckGroup *ChkWeeky = nullptr;
    QWidget *PnlMonth = nullptr;
    TCheckGroup *ChkMonthWeek = nullptr;
    QCheckBox *ChkMonthADay = nullptr;
    TAlignEdit *EdMonth = nullptr;
    QLabel *LblMonthADay = nullptr;
    QCheckBox *ChkMonthLast = nullptr;
    TCheckGroup *ChkMonthLeft = nullptr;
    TCheckGroup *ChkMonthRight = nullptr;
    QWidget *PnlMonthDay = nullptr;
    TCheckGroup *ChkMonthDay = nullptr;
    TCheckGroup *ChkMonthDayLast = nullptr;
    QWidget *PnlYear = nullptr;
    TCheckGroup *ChkYearMonth = nullptr;
    TCheckGroup *ChkWeek = nullptr;
    QCheckBox *ChkYear = nullptr;
    TAlignEdit *EdWeekTh = nullptr;
    QLabel *LblYear = nullptr;
    QCheckBox *ChkYearLast = nullptr;
    TStatusBar *StatusBar = nullptr;
    QToolButton *BtnOk = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void MDTabSetTabSelected(int index);
    void CbOptionsChange();
    void ChkMonthWeekClick();
    void ChkMonthOrdinalClick(TCheckGroup *group);
    void ChkMonthDayClick(TCheckGroup *group);
    void ChkMonthADayClick(QCheckBox *box);
    void ChkWeekClick();
    void ChkYearClick(QCheckBox *box);
    void ClearMonthOrdinals();
    void BtnOkClick();
    void updateMonthEnables();
    void updateYearEnables();
    void placeControls();
    void changed();
    std::vector<std::string> monthDays() const;

    std::string rule_;
    int tab_ = TabMonthly;
    bool updating_ = false;
};

// Opens the editor at (x, y), kept on the screen, for a series starting at `start`, on the
// monthly tab's defaults. True on OK, with `rule` the built rule; false (and `rule` empty) when
// the user closes it.
bool EditRecurrence(QWidget *owner, int x, int y, std::string &rule, double start);
