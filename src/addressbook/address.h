#pragma once
// TFrmAddress, the address book window: the groups as a tree that filters the list, the index
// tabs, the person grid with its ticks and link icons, the profile of one person, the name search
// with its suggestions and sorting by column, and the editing: groups added, renamed, deleted and
// assigned (by the group picker or by dragging a row onto a group), persons typed into the grid,
// edited in the contact editor and deleted. It edits copies of the book (working lists and the
// working copies of the member files) and replaces the book only when it is saved; it ends with
// Accepted only then. Leaving with unsaved changes (the close button, Esc, closing the window, a
// double click that chooses an SMS recipient) asks first; Cancel stays in the window.
//
// Edits of the owner's row ("me00000") change the owner's settings at once: the mobile number
// ("CellPhone"), the first phone while "MyPhone" is empty, and the address with its coordinates
// ("MyAddress"), written enciphered to the settings file in the home folder.
//
// The window is created with the book, the data store (the owner's settings, the map page's host)
// and the home folder, and shown modally:
//     TFrmAddress form(book, state.Data, {}, parent);
//     form.exec();
// A double click on a row with a mobile number chooses that person as SMS recipient: the window
// emits SmsRecipientChosen and closes; the opener sends or adds the recipient.

#include "addressbook/addressstore.h"
#include "addressbook/addressworkbook.h"
#include "addressbook/googlesync.h"
#include "controls/SkinForm.h"

#include <QPoint>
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

    TFrmAddress(AddressBook &book, TDataStore &store, std::string folder = {}, QWidget *parent = nullptr);
    ~TFrmAddress() override;

    void SetPageOpener(PageOpener opener) { openPage_ = std::move(opener); }
    // Opens a saved workbook; the default hands it to the desktop's program for it.
    using FileOpener = std::function<void(const std::string &path)>;
    void SetFileOpener(FileOpener opener) { openFile_ = std::move(opener); }
    // Finds the map coordinates of imported addresses; the default asks the Daum local API.
    void SetGeocoder(AddressGeocoder geocoder) { geocode_ = std::move(geocoder); }

    // The Google Contacts operations; without them the two Google buttons stay disabled.
    void SetGoogleLink(GoogleContactsLink link);
    // The step messages of the Google exchange (WM_CONTACTS_READ to WM_CONTACTS_SYNCED): handled,
    // true; any other message: false. The window is registered as "TFrmAddress" / "주소록".
    bool DispatchSyncMessage(unsigned msg);
    // True from the start of an upload to its end; the window cannot be left meanwhile.
    bool Syncing() const { return syncing_; }

    // Imports a workbook file (.xls or .xlsx, told apart by content) into the working persons.
    void ImportExcel(const std::string &path);
    // The file of the last export; empty before the first.
    const std::string &ExportPath() const { return exportPath_; }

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
    // The persons of the ticked rows, top down.
    std::vector<const TPersonRec *> TickedPersons() const;

    // Checks every number of the working persons; at the first bad one says so, puts the grid
    // cursor on it and returns false.
    bool ValidatePhones();
    // Saves the working lists as the book and ends the window (Accepted); on failure says so and
    // stays open.
    void SaveAddressBook();
    // Nothing to save: working lists and working copies equal the book.
    bool IsUnchanged() const;

    // Appends a working group with the name (cut to its field) and its node; returns the record.
    TGroupRec *AddWorkingGroup(const std::string &name);
    // Takes a shown row's person out of the working persons and the shown rows.
    void RemoveShownPerson(int index);

    // Leaving without saving: asks first when something was changed (see the top).
    void reject() override;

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
    void BtnReadClick();
    void BtnExcelClick();
    void handOutTemplate();
    void openLater(const std::string &path, int delayMs);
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

    void BtnReadGoogleClick();
    void BtnWriteGoogleClick();
    void mergeGoogleRead();
    void groupsSynced();
    void nextContactBatch();
    void finishSync();
    void collectBatchFailures();
    void syncFailed(const std::string &why, bool uploading);
    void lockForSync(bool on);
    SyncContext syncContext();
    template <class F>
    void guarded(bool uploading, F &&step);

    void BtnGroupAddClick();
    void BtnGroupModifyClick();
    void BtnGroupDelClick();
    void TreeViewEdited(QTreeWidgetItem *node);
    void TreeViewDragDrop(QTreeWidgetItem *node, const std::string &personId);
    void BtnGroupClick();
    void BtnAddClick();
    void BtnEditClick();
    void BtnDelClick();
    void HygMemberCellEdited(int col, int row);
    void startPersonDrag(int row);

    QTreeWidgetItem *addGroupNode(TGroupRec *group);
    void takeOverTreeEdit();
    void selectFirstTab();
    std::vector<int> checkedRows() const;
    void storeOwnerSetting(int column, const TPersonRec &owner);
    bool geocode(const std::string &address, double &x, double &y, std::string *lng = nullptr,
                 std::string *lat = nullptr);
    void writeOwnerSetting(const char *key, const std::string &value);
    bool askToKeepChanges();

    void hideSuggestions();
    void sortShownRows(int column);
    void takeOverPendingEdit();
    bool IsLinkCell(int col, int row) const;
    TPersonRec *shownPerson(int row) const; // grid row -> person, null for other rows
    TGroupRec *nodeGroup(QTreeWidgetItem *node) const;
    int currentTab() const;

    AddressBook &book_;
    TDataStore &store_;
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
    FileOpener openFile_;
    AddressGeocoder geocode_;
    std::string exportPath_;
    QPointer<browser::BrowserWindow> routeBrowser_;
    QPoint dragStart_;
    int dragRow_ = -1;
    bool treeUpdating_ = false;

    GoogleContactsLink google_;
    TGoogleSync sync_;
    SyncTemplates templates_;
    bool syncing_ = false;
    bool batchSent_ = false;
    std::vector<std::string> syncFailures_; // "name: reason" of entries Google did not carry out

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
