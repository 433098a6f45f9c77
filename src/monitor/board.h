#pragma once
// TFrmBoard: the modal window that edits the watched-board selection as a tree "전체" -> cafes ->
// boards with check boxes, and writes the selection file (board.dat) on OK. It works on a tree
// built from copies of the cafe and board lists, so the shared lists stay untouched.
//
// What a check means: a checked root watches everything (no file); otherwise every checked cafe
// and board gives one line. Lines of the old file for cafes or boards that are not in the tree
// (boards not read in this run) are kept. A file that names nothing watches nothing.

#include "controls/SkinForm.h"
#include "core/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// ASCII letters compared case-insensitively, everything else in CP949 byte order.
int CompareText(std::string_view a, std::string_view b);

// Data of one node of the tree: Kind -1 the root, 0 a cafe, 1 a board.
struct BoardTreeNode {
    int Kind = -1;
    std::string Id;   // cafe code or board id; empty for the root
    std::string Name; // "전체" for the root
    bool Checked = false;
    std::vector<BoardTreeNode> Children;
};

// The tree over the lists: cafes by name, under each its boards by name, checked as the current
// selection says (everything when there is no selection file).
BoardTreeNode BuildBoardTree(const TDaumLists &lists);

// The content of the selection file for the tree: none when the root is checked (the file is then
// removed), else the "%d|%s" lines of the checked nodes in tree order, followed by the lines of
// oldLines that name a cafe or board the tree does not hold.
std::optional<std::vector<std::string>> BoardSelectionLines(const BoardTreeNode &root,
                                                            const std::vector<std::string> &oldLines);

// Writes (or removes) the selection file for the tree; false with the reason in *error.
bool SaveBoardSelection(const BoardTreeNode &root, const std::string &fileName, std::string *error = nullptr);

class TFrmBoard : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 396;
    static constexpr int ClientHeight = 372;

    explicit TFrmBoard(const TDaumLists &lists, QWidget *parent = nullptr,
                       std::string fileName = BoardSelectionFile);

    // After the user changed a node's check: its descendants take its state; an unchecked node
    // unchecks every ancestor (a checked root means every board).
    void PropagateCheck(QTreeWidgetItem *node);
    // The tree as it is checked now.
    BoardTreeNode CurrentTree() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void accept() override;
    void toggleMaximised();

    QTreeWidget *TreeView = nullptr;
    QPushButton *BtnOk = nullptr;
    QTreeWidgetItem *RootNode = nullptr;
    std::string fileName_;
    bool propagating_ = false;
};

// Shows the window centred on the owner; true when it closed with OK (the file was written).
bool EditBoardSelection(QWidget *owner, const TDaumLists &lists);
