#pragma once
// TFrmAddName, the contact editor: one person in a one-row grid (groups, name, numbers, title,
// office) and four edits (homepage, address, e-mail, note), the group picker behind the group
// cell, the homepage's open button and the map look-up of the address. It writes nothing itself:
// after OK its opener reads the cells, the edits, the chosen groups and the looked-up coordinates.
//
// Leaving with changes (Esc, the close button, closing the window) asks whether to keep them:
// Yes acts as OK, No leaves without OK, Cancel stays in the editor.

#include "addressbook/addressstore.h"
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
