/*
 * Lets the user tick cafes and boards in a tree and keeps the choice in a text file.
 * BuildBoardTree makes plain nodes from the lists, the form mirrors them as tree items, and on OK
 * CurrentTree reads the items back for SaveBoardSelection. Kind tells the levels apart: -1 for the
 * root, 0 for a cafe, 1 for a board. A checked root is stored as no file at all, while an empty
 * choice is stored as an empty file. The form relies on PropagateCheck to keep parents and
 * children consistent.
 */
#include "monitor/board.h"

#include "controls/EzBtn.h"
#include "controls/SizeManager.h"
#include "core/skin.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <set>

namespace {

constexpr unsigned BodyColour = 15921906;
constexpr unsigned TreeColour = 16711422;
// Kind and Id travel with the item in these roles; CurrentTree needs them to rebuild a node, as
// the visible text holds just the name.
constexpr int KindRole = Qt::UserRole;
constexpr int IdRole = Qt::UserRole + 1;

// Touches ASCII letters alone, so the bytes of multi-byte UTF-8 characters stay intact whatever
// the locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string foldAscii(std::string_view s)
{
    std::string out(s);
    for (char &c : out) c = lowerAscii(c);
    return out;
}

// Gathers ids whether checked or not: the question is what the tree knows, not what is chosen.
void collectIds(const BoardTreeNode &node, std::set<std::string> &cafes, std::set<std::string> &boards)
{
    if (node.Kind == 0) cafes.insert(node.Id);
    if (node.Kind == 1) boards.insert(node.Id);
    for (const auto &child : node.Children) collectIds(child, cafes, boards);
}

// A checked cafe writes its own line and those of its checked boards, for example "0|C1" followed
// by "1|B7". The root's Kind of -1 keeps it out of the lines.
void checkedLines(const BoardTreeNode &node, std::vector<std::string> &lines)
{
    if (node.Kind >= 0 && node.Checked) lines.push_back(std::to_string(node.Kind) + "|" + node.Id);
    for (const auto &child : node.Children) checkedLines(child, lines);
}

void setAll(BoardTreeNode &node, bool on)
{
    node.Checked = on;
    for (auto &child : node.Children) setAll(child, on);
}

} // namespace

int CompareText(std::string_view a, std::string_view b)
{
    return text::compareCp949(foldAscii(a), foldAscii(b));
}

BoardTreeNode BuildBoardTree(const TDaumLists &lists)
{
    // Pointers are sorted, so the caller's lists keep their order; the nodes copy the strings and
    // do not depend on the lists afterwards. Equal names stay in list order.
    std::vector<const TCafeRec *> cafes;
    for (const auto &c : lists.CafeList) cafes.push_back(c.get());
    std::vector<const TBoardRec *> boards;
    for (const auto &b : lists.BoardList) boards.push_back(b.get());
    const auto byName = [](const auto *x, const auto *y) { return CompareText(x->Name.str(), y->Name.str()) < 0; };
    std::stable_sort(cafes.begin(), cafes.end(), byName);
    std::stable_sort(boards.begin(), boards.end(), byName);

    BoardTreeNode root;
    root.Kind = -1;
    root.Name = "전체";
    for (const TCafeRec *cafe : cafes) {
        // Boards are attached by cafe code, so one whose cafe is not in CafeList does not appear
        // in the tree.
        BoardTreeNode cafeNode{0, cafe->CafeCode.str(), cafe->Name.str(), false, {}};
        for (const TBoardRec *board : boards)
            if (board->CafeCode == cafe->CafeCode.str())
                cafeNode.Children.push_back({1, board->BoardId.str(), board->Name.str(),
                                             IsBoardSelected(lists, cafe->CafeCode.str(), board->BoardId.str()), {}});
        // Must follow the loop above: a cafe selected as a whole checks its boards too, overriding
        // their individual state.
        if (IsBoardSelected(lists, cafe->CafeCode.str()))
            setAll(cafeNode, true);
        root.Children.push_back(std::move(cafeNode));
    }
    if (lists.WatchAllBoards)
        setAll(root, true);
    return root;
}

std::optional<std::vector<std::string>> BoardSelectionLines(const BoardTreeNode &root,
                                                            const std::vector<std::string> &oldLines)
{
    // nullopt means everything is selected, which differs from an empty vector, meaning nothing
    // is.
    if (root.Checked)
        return std::nullopt;
    std::vector<std::string> lines;
    checkedLines(root, lines);
    std::set<std::string> cafes, boards;
    collectIds(root, cafes, boards);
    // Old entries the tree does not know are carried over, so saving with incomplete lists does
    // not lose them. If B9 is not in the tree, "1|B9" stays; if B7 is there but unchecked, "1|B7"
    // is dropped.
    for (const auto &line : oldLines) {
        std::string rest = line;
        const std::string kind = ExtractToken("|", rest);
        if (rest.empty()) continue;
        // Anything other than kind "1" is looked up among the cafes.
        const bool known = kind == "1" ? boards.count(rest) > 0 : cafes.count(rest) > 0;
        if (!known && std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    return lines;
}

bool SaveBoardSelection(const BoardTreeNode &root, const std::string &fileName, std::string *error)
{
    std::vector<std::string> oldLines;
    QFile file(QString::fromStdString(fileName));
    if (file.exists()) {
        // An existing file that cannot be read stops the save; going on would lose the entries
        // BoardSelectionLines has to carry over.
        if (!file.open(QIODevice::ReadOnly)) {
            if (error) *error = file.errorString().toStdString();
            return false;
        }
        const QByteArray bytes = file.readAll();
        oldLines = text::splitLines(text::fromCp949(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        file.close();
    }
    const auto lines = BoardSelectionLines(root, oldLines);
    // Everything is selected, so the file is removed; one that was already absent counts as
    // success.
    if (!lines) {
        if (file.exists() && !file.remove()) {
            if (error) *error = file.errorString().toStdString();
            return false;
        }
        return true;
    }
    std::string bytes;
    // The file is CP949 with CR LF line ends, matching the fromCp949 used when reading it. Mode
    // 0600 limits access to the owner.
    for (const auto &line : *lines) bytes += text::toCp949(line) + "\r\n";
    return paths::writeFileAtomic(fileName, bytes, 0600, error);
}

TFrmBoard::TFrmBoard(const TDaumLists &lists, QWidget *parent, std::string fileName)
    : TSkinForm(parent), fileName_(std::move(fileName))
{
    setObjectName(QStringLiteral("TFrmBoard"));
    setWindowTitle(QStringLiteral("게시판 선택"));
    resize(ClientWidth, ClientHeight);
    setMinimumSize(200, 160);
    SetSkin(QColor(255, 204, 3), QColor(0, 102, 204), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton | MinimizeButton | MaximizeButton);
    // Closing rejects the dialog and skips accept(), so nothing is saved.
    BtnClose->OnClick = [this] { reject(); };
    BtnResize->OnClick = [this] { toggleMaximised(); };

    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setStyleSheet(QStringLiteral("QTreeWidget { background: %1; }").arg(TColorToQColor(TreeColour).name()));
    BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    QPixmap ok;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", ok)) {
        BtnOk->setIcon(QIcon(ok));
        BtnOk->setIconSize(ok.size());
    }
    QPixmap group, board;
    LoadResourceImage(resources::Kind::PNG, "IMAGE_GROUP", group);
    LoadResourceImage(resources::Kind::PNG, "IMAGE_BOARD", board);

    const BoardTreeNode tree = BuildBoardTree(lists);
    // Builds a subtree depth first. addChild passes each child to its parent and addTopLevelItem
    // passes the root to the tree, so the widget frees them.
    std::function<QTreeWidgetItem *(const BoardTreeNode &)> make = [&](const BoardTreeNode &node) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, QString::fromStdString(node.Name));
        item->setData(0, KindRole, node.Kind);
        item->setData(0, IdRole, QString::fromStdString(node.Id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, node.Checked ? Qt::Checked : Qt::Unchecked);
        if (node.Kind == 0 && !group.isNull()) item->setIcon(0, group);
        if (node.Kind == 1 && !board.isNull()) item->setIcon(0, board);
        for (const auto &child : node.Children) item->addChild(make(child));
        return item;
    };
    RootNode = make(tree);
    TreeView->addTopLevelItem(RootNode);
    TreeView->expandAll();

    // Connected after the items are filled, so the stored check states do not set off propagation.
    // The flag ignores the signals PropagateCheck causes itself.
    connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (!propagating_) PropagateCheck(item);
    });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item, int) {
        // Changing the state emits itemChanged, so a double click spreads to children and parents
        // just like a click on the box.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
    AttachSizeManager(this);
    // Places the controls once by hand; resizeEvent takes the null pointer as a sign to skip the
    // base class.
    resizeEvent(nullptr);
}

// Copies the node's state to its whole subtree; unchecking also clears the ancestors. Unchecking
// B7 under a checked cafe and root clears those two but leaves the other boards checked, so they
// are saved one by one. Checking the last open board does not check its cafe.
void TFrmBoard::PropagateCheck(QTreeWidgetItem *node)
{
    propagating_ = true;
    const Qt::CheckState state = node->checkState(0);
    std::function<void(QTreeWidgetItem *)> down = [&](QTreeWidgetItem *item) {
        for (int i = 0; i < item->childCount(); ++i) {
            item->child(i)->setCheckState(0, state);
            down(item->child(i));
        }
    };
    down(node);
    if (state == Qt::Unchecked)
        for (QTreeWidgetItem *up = node->parent(); up; up = up->parent())
            up->setCheckState(0, Qt::Unchecked);
    propagating_ = false;
    TreeView->viewport()->update();
}

// Reads the tree back from the widget, so the result holds the user's current ticks and not those
// the form opened with.
BoardTreeNode TFrmBoard::CurrentTree() const
{
    std::function<BoardTreeNode(const QTreeWidgetItem *)> read = [&](const QTreeWidgetItem *item) {
        BoardTreeNode node{item->data(0, KindRole).toInt(), item->data(0, IdRole).toString().toStdString(),
                           item->text(0).toStdString(), item->checkState(0) == Qt::Checked, {}};
        for (int i = 0; i < item->childCount(); ++i) node.Children.push_back(read(item->child(i)));
        return node;
    };
    return read(RootNode);
}

void TFrmBoard::resizeEvent(QResizeEvent *event)
{
    if (event) TSkinForm::resizeEvent(event);
    // A resize can arrive while the constructor is still running, before TreeView exists.
    if (!TreeView) return;
    TreeView->setGeometry(10, 36, width() - 20, height() - 36 - 48);
    BtnOk->setGeometry((width() - 90) / 2, height() - 40, 90, 28);
}

void TFrmBoard::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only the top 22 pixels act as a title bar; double clicks below go to the base class.
    if (event->position().y() < 22) {
        toggleMaximised();
        return;
    }
    TSkinForm::mouseDoubleClickEvent(event);
}

// The button shows the action it offers next: after maximising it gets the restore picture and
// tip, and the reverse after restoring. An image that fails to load leaves the previous picture in
// place.
void TFrmBoard::toggleMaximised()
{
    QImage normal, hover;
    if (isMaximized()) {
        showNormal();
        LoadResourceImage(resources::Kind::PNG, "IMAGE_MAXMIZE", normal);
        LoadResourceImage(resources::Kind::PNG, "IMAGE_MAXMIZE_ON", hover);
        BtnResize->setToolTip(QStringLiteral("최대화"));
    } else {
        showMaximized();
        LoadResourceImage(resources::Kind::PNG, "IMAGE_NORMAL", normal);
        LoadResourceImage(resources::Kind::PNG, "IMAGE_NORMAL_ON", hover);
        BtnResize->setToolTip(QStringLiteral("원래 화면크기로"));
    }
    if (!normal.isNull()) BtnResize->SetAFlatBitmap(normal);
    if (!hover.isNull()) BtnResize->SetAUpBitmap(hover);
}

void TFrmBoard::accept()
{
    std::string error;
    // A failed save leaves the dialog open with its ticks, so the user can try again or close it.
    // The base accept() runs after a successful save.
    if (!SaveBoardSelection(CurrentTree(), fileName_, &error)) {
        MessageBox::show(windowTitle().toStdString(), fileName_ + " 파일을 저장할 수 없습니다.\n" + error,
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok, this);
        return;
    }
    TSkinForm::accept();
}

bool EditBoardSelection(QWidget *owner, const TDaumLists &lists)
{
    TFrmBoard form(lists, owner);
    if (owner) {
        const QRect r = owner->frameGeometry();
        form.move(r.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    // exec blocks until the dialog closes. True means the choice was written, since Accepted is
    // reached through the form's accept(); cancelling gives false.
    return form.exec() == QDialog::Accepted;
}
