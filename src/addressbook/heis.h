#pragma once
// TFrmGraph, "그(녀)는": the messages and calls exchanged with one person of the address book. The
// received and the sent messages of the person as two lists, and a bar chart of messages or calls
// per weekday with the mean time of day of each kind.
//
// Four history folders are read, all of the sent history's layout: "smsin" (received messages),
// "smsout" (sent messages), "callin" (received calls) and "callout" (calls made). A folder that is
// missing reads as no entries. The window reads them through a HistoryReader, so it does not know
// the files themselves.
//
// The opener creates the window over the book and the reader, picks the person with SelectPerson
// and runs it modally. A message taken (a double click on it or its copy button) ends the window
// with ModalResultYes; the person's name, the message's number and its text are then in Name(),
// Phone() and Text().

#include "addressbook/addressstore.h"
#include "controls/SkinForm.h"
#include "core/records.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class BarChart;
class QComboBox;
class QLabel;
class QPushButton;
class THyperGrid;
class TStatusBar;

// The result of a window that ended with a taken message.
inline constexpr int ModalResultYes = 6;

// The history folders.
inline constexpr const char *ReceivedSmsFolder = "smsin";
inline constexpr const char *SentSmsFolder = "smsout";
inline constexpr const char *ReceivedCallFolder = "callin";
inline constexpr const char *MadeCallFolder = "callout";

// One entry of a history folder as its reader gives it.
struct HistoryEntry {
    std::string Number; // the number field, as written
    double Time = 0;    // days since 1899-12-30
    std::string Text;   // the whole text of the entry's message file; empty when it has none
};
// The entries of a history folder of the program's folder, in the order of its index; none when the
// folder or its index is missing.
using HistoryReader = std::function<std::vector<HistoryEntry>(const std::string &folderName)>;

// A person the window offers: a copy of the person's id, name and numbers.
struct TGraphPerson {
    FixedString<7> Id;
    FixedString<20> Name;
    FixedString<20> Mobile;
    FixedString<20> Phone1;
    FixedString<20> Phone2;
    FixedString<20> Fax;
};

// One entry of the person's history.
struct THistoryItem {
    FixedString<20> Phone;
    double Time = 0;
    FixedString<80> Text;
};

// Messages (or calls) per weekday: index 1 Monday .. 7 Sunday; index 0 is unused.
using WeekdayCounts = std::array<int, 8>;

// The persons offered: every person with a name but the owner's entry ("me00000"), by name (ASCII
// letters without regard to case), persons of equal names in book order.
std::vector<TGraphPerson> GraphPersons(const RecordList<TPersonRec> &persons);

// The person's entries, in the reader's order: those whose number, in digits, is one of the
// person's numbers (mobile, phone 1, phone 2, fax). A number without digits is nobody's.
RecordList<THistoryItem> PersonHistory(const std::vector<HistoryEntry> &entries, const TGraphPerson &person);

// 1 Monday .. 7 Sunday.
int IsoWeekday(double time);
WeekdayCounts CountByWeekday(const RecordList<THistoryItem> &items);
// The mean time of day (a fraction of a day) on the clock: the times are averaged as offsets from
// their direction on the clock's circle, so that 23:50 and 00:10 give 00:00 and 23:00, 01:00 and
// 03:00 give 01:00; times that cancel out (06:00 and 18:00) give their plain mean. To the
// millisecond; 0 when there is none.
double MeanTimeOfDay(const RecordList<THistoryItem> &items);

class TFrmGraph : public TSkinForm {
    Q_OBJECT

public:
    TFrmGraph(const AddressBook &book, HistoryReader reader, QWidget *parent = nullptr);
    ~TFrmGraph() override;

    // Selects the person with the id and shows the person's history; an id of nobody offered shows
    // nothing.
    void SelectPerson(const std::string &id);

    // What a taken message returns; empty until one is taken.
    const std::string &Name() const { return name_; }
    const std::string &Phone() const { return phone_; }
    const std::string &Text() const { return text_; }

    // The offered persons, in the order of CbPerson.
    const std::vector<TGraphPerson> &Persons() const { return persons_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void createControls();
    void layoutControls();
    void CbPersonChange();
    void CbSortChange();
    void SetStatusPanels(const std::string &mode, const std::string &in, const std::string &out);
    void LoadHistory(const char *folderName, RecordList<THistoryItem> &list, THyperGrid *grid, WeekdayCounts &counts,
                     double &mean);
    void FillGrid(THyperGrid *grid, const RecordList<THistoryItem> &list);
    void SortByTime(THyperGrid *grid, RecordList<THistoryItem> &list, int &direction);
    void TakeMessage(const RecordList<THistoryItem> &list, THyperGrid *grid);

    HistoryReader reader_;
    std::vector<TGraphPerson> persons_;
    int selected_ = -1;
    std::string name_, phone_, text_;

    RecordList<THistoryItem> received_, sent_, callsIn_, callsOut_;
    WeekdayCounts receivedCounts_{}, sentCounts_{}, callsInCounts_{}, callsOutCounts_{};
    double receivedMean_ = 0, sentMean_ = 0, callsInMean_ = 0, callsOutMean_ = 0;
    int receivedDirection_ = 1, sentDirection_ = 1;

    QPushButton *BtnOk = nullptr;
    QComboBox *CbPerson = nullptr;
    QLabel *LblReceived = nullptr;
    THyperGrid *HygReceived = nullptr;
    QPushButton *BtnCopy = nullptr;
    QLabel *LblSent = nullptr;
    THyperGrid *HygSent = nullptr;
    QPushButton *BtnSentCopy = nullptr;
    QComboBox *CbSort = nullptr;
    QWidget *PnlGraph = nullptr;
    BarChart *Graph = nullptr;
    TStatusBar *StatusBar = nullptr;
};

// Opens the window on the person and runs it. True when a message was taken: the person's name,
// the message's number and its text are then in name, phone and text.
bool ShowContactStatistics(QWidget *owner, const AddressBook &book, const HistoryReader &reader,
                           const std::string &personId, std::string &name, std::string &phone, std::string &text);
