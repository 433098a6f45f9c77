#pragma once
// TFrmAddress, the address book window: the groups as a tree that filters the list, the index
// tabs, the person grid with its ticks and link icons, the profile of one person, the name search
// with its suggestions and sorting by column. It edits copies of the book (working lists and the
// working copies of the member files) and replaces the book only when it is saved; it ends with
// Accepted only then.
//
// The window is created with the book, the data store (the owner's settings, the map page's host)
// and the home folder, and shown modally:
//     TFrmAddress form(book, state.Store, {}, parent);
//     form.exec();
// A double click on a row with a mobile number chooses that person as SMS recipient: the window
// emits SmsRecipientChosen and closes; the opener sends or adds the recipient.

#include "addressbook/addressstore.h"
#include "controls/SkinForm.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDragDrop;
class THyperGrid;
class TMDTab;
class TMDTabSet;
class TStatusBar;
namespace browser {
class BrowserWindow;
}

class TFrmAddress : public TSkinForm {
    Q_OBJECT

public:
    // Opens a page of a row: a homepage, or (route) the car route, which goes to the window's
    // route browser. The default opens the program's own browser windows.
    using PageOpener = std::function<void(const std::string &url, bool route)>;

    TFrmAddress(AddressBook &book, const TDataStore &store, std::string folder = {}, QWidget *parent = nullptr);
    ~TFrmAddress() override;

    void SetPageOpener(PageOpener opener) { openPage_ = std::move(opener); }

    // The list: rebuilds the shown rows for a filter (empty: all, a group id, SearchFilter) and an
    // index tab, and the display.
    void ShowMembers(const std::string &filter, int tabIndex);
    // Rewrites the grid from the shown rows; with firstProfile the first row's profile is shown.
    void RefreshMemberGrid(bool firstProfile);
    // Rewrites one grid row (shown index); -1 empties the profile and grid row 1.
    void ShowPersonRow(int index);
    // Shows the person of a shown row in the profile memo and puts the grid cursor on the row.
    void ShowProfile(int index);
    // A click on column 0 of a data row.
    void ToggleRowCheck(int col, int row);

    // Checks every number of the working persons; at the first bad one says so, puts the grid
    // cursor on it and returns false.
    bool ValidatePhones();
    // Saves the working lists as the book and ends the window (Accepted); on failure says so and
    // stays open.
    void SaveAddressBook();
    // Nothing to save: working lists and working copies equal the book.
    bool IsUnchanged() const;

    // The first node, from `node` on in tree order, whose group has the id.
    static QTreeWidgetItem *FindNodeByKey(QTreeWidgetItem *node, const std::string &key);

signals:
    void SmsRecipientChosen(const QString &name, const QString &number);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void createControls();
    void layoutControls();
    void loadPictures();

    void BtnOkClick();
    void BtnCloseClick();
    void BtnResizeClick();
    void BtnFindClick();
    void TreeViewClick();
    void MDTabSetTabSelected(TMDTab *tab, bool selected);
    void CheckAllClick();
    void EdPeopleKeyUp(int key);
    void LbSuggestKeyUp(int key);
    void LbSuggestDblClick();
    void HygMemberFixedCellClick(int col, int row);
    void HygMemberSelectCell(int col, int row, bool &canSelect);
    void HygMemberClick();
    void HygMemberDblClick(int row);
    void HygMemberMouseMove(const QPoint &gridPoint);
    void HygMemberMouseClick(const QPoint &gridPoint);
    bool HygMemberDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);

    void hideSuggestions();
    void sortShownRows(int column);
    void takeOverPendingEdit();
    bool IsLinkCell(int col, int row) const;
    TPersonRec *shownPerson(int row) const; // grid row -> person, null for other rows
    TGroupRec *nodeGroup(QTreeWidgetItem *node) const;
    int currentTab() const;

    AddressBook &book_;
    const TDataStore &store_;
    std::string folder_;

    RecordList<TGroupRec> groups_;
    RecordList<TPersonRec> persons_;
    std::vector<TPersonRec *> shown_;
    std::vector<bool> ticks_;
    std::string filter_;
    long long groupCounter_ = 0;
    long long personCounter_ = 1;
    int profileIndex_ = -1;
    int sortColumn_ = 1;
    std::array<int, 14> sortDirection_{};
    PageOpener openPage_;
    QPointer<browser::BrowserWindow> routeBrowser_;

    QPushButton *BtnGroupAdd = nullptr, *BtnGroupModify = nullptr, *BtnGroupDel = nullptr, *BtnRead = nullptr,
                *BtnExcel = nullptr, *BtnReadGoogle = nullptr, *BtnWriteGoogle = nullptr, *BtnGroup = nullptr,
                *BtnAdd = nullptr, *BtnEdit = nullptr, *BtnDel = nullptr, *BtnOk = nullptr, *BtnFind = nullptr;
    QLineEdit *EdPeople = nullptr;
    QListWidget *LbSuggest = nullptr;
    QTreeWidget *TreeView = nullptr;
    TMDTabSet *MDTabSet = nullptr;
    THyperGrid *HygMember = nullptr;
    QCheckBox *CheckAll = nullptr;
    QPlainTextEdit *MmProfile = nullptr;
    TStatusBar *StatusBar = nullptr;
    TDragDrop *DragCntl = nullptr;
    std::vector<QPixmap> images_; // group, member, homepage, route
    QImage check_, checkClick_;
};
