#pragma once
// TFrmAddName, the contact editor: one person in a one-row grid (groups, name, numbers, title,
// office) and four edits (homepage, address, e-mail, note), the group picker behind the group
// cell, the homepage's open button and the map look-up of the address. It writes nothing itself:
// after OK its opener reads the cells, the edits, the chosen groups and the looked-up coordinates.
//
// Leaving with changes (Esc, the close button, closing the window) asks whether to keep them:
// Yes acts as OK, No leaves without OK, Cancel stays in the editor.

#include "addressbook/addressstore.h"
#include "addressbook/addressworkbook.h"
#include "controls/SkinForm.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class THyperGrid;
namespace browser {
class BrowserWindow;
}

// Grid columns of the contact editor.
enum AddNameColumn { NameColGroups = 0, NameColName, NameColMobile, NameColPhone1, NameColPhone2, NameColFax,
                     NameColTitle, NameColOffice, NameColumnCount };

// The group cell: "그룹 미지정", the one chosen group's name, or the first one's name and "외".
std::string GroupCellText(const RecordList<TGroupRec> &groups, const std::vector<std::string> &chosenIds);

// The map position of an address from the Daum local API, as whole numbers; false when the
// address is not found.
bool geocodeWithDaum(const TInstallSettings &install, const std::string &address, double &x, double &y);

class TFrmAddName;

// What the editor gives a person after OK: name, title and office from the grid, the four numbers
// (EditorNumbers of the number cells), homepage, address, e-mail and note from the edits, each
// trimmed and cut to its field. The map position is the editor's own look-up; without one, an
// address that `geocode` finds gives it, else the person keeps the position it had.
void TakeEditorPerson(const TFrmAddName &editor, const std::vector<std::string> &numbers, TPersonRec &p,
                      const AddressGeocoder &geocode);

// Turns a number nobody's name is known for into a contact (the SMS window's recipient and sent
// grids). The contact editor opens over `owner` with the person who holds the number (with its
// groups), or for a new person with the number in the mobile column when it begins with "01",
// else in the first phone column. On OK the person is saved into the book and its person file
// (StorePerson: a new person gets the next id and is registered now; the groups chosen in the
// editor are written to the member files), and `name` is the person's name.
// True when the editor closed with OK: also when one of its numbers belongs to another person,
// which is said and nothing is stored (`name` unchanged). False when it was left without OK, or
// when the book could not be saved (which is said).
bool AddAsContact(QWidget *owner, AddressBook &book, const TDataStore &store, const std::string &number,
                  std::string &name, const std::string &folder = {}, BookFileOps &ops = DiskFileOps());

class TFrmAddName : public TSkinForm {
    Q_OBJECT

public:
    // Opens the homepage (an http or https address) in the user's browser; the route page (a full
    // address) in the program's route browser. The defaults do so; tests record them instead.
    using UrlOpener = std::function<void(const QUrl &url)>;
    using RouteOpener = std::function<void(const std::string &url)>;

    explicit TFrmAddName(const TDataStore &store, QWidget *parent = nullptr);

    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
    void SetRouteOpener(RouteOpener opener) { openRoute_ = std::move(opener); }

    // Copies the groups; with a person id, the groups whose member file (working copy when
    // `working`) lists the person are the chosen ones.
    void LoadGroups(const RecordList<TGroupRec> &groups, const std::string &personId, bool working,
                    const std::string &folder = {});
    // Shows the person in the grid and the edits and enables OK.
    void ShowPerson(const TPersonRec &p);

    // What the opener reads after OK.
    std::string CellValue(int col) const; // the grid's row, columns 1 to 7, as typed
    // The four number cells as stored (EditorNumbers): mobile, phone 1, phone 2, fax.
    std::vector<std::string> Numbers() const;
    std::string UrlText() const;
    std::string AddressText() const;
    std::string EmailText() const;
    std::string CommentText() const;
    const std::vector<std::string> &ChosenIds() const { return chosenIds_; }
    bool GroupsChanged() const { return groupsChanged_; }
    // The map coordinates of the address looked up here; -1 when none was (or the address changed
    // after it).
    double MapX() const { return mapX_; }
    double MapY() const { return mapY_; }

    // Whether anything differs from what was shown (cells, edits, groups).
    bool Changed() const;

    // Leaving without OK: asks first when something was changed.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BtnOkClick();
    void BtnUrlClick();
    void BtnMapClick();
    void GroupButtonClick();
    void HygMemberCellEdited(int col, int row);
    void EdAddressChange();
    bool CheckMobileCell();
    void refreshGroupCell();
    std::vector<std::string> snapshot() const;

    const TDataStore &store_;
    RecordList<TGroupRec> groups_;
    std::vector<std::string> chosenIds_;
    bool groupsChanged_ = false;
    double mapX_ = -1;
    double mapY_ = -1;
    std::vector<std::string> shownValues_;
    UrlOpener openUrl_;
    RouteOpener openRoute_;
    QPointer<browser::BrowserWindow> routeBrowser_;

    THyperGrid *HygMember = nullptr;
    QLabel *LbGroups = nullptr;
    QToolButton *BtnGroups = nullptr;
    QLineEdit *EdUrl = nullptr, *EdAddress = nullptr, *EdEmail = nullptr, *EdComment = nullptr;
    QPushButton *BtnUrl = nullptr, *BtnMap = nullptr, *BtnOk = nullptr;
};
