/*
 * Lets the user tick groups in a modal check list and hands back the ids of the ticked ones.
 * SelectGroups drives it: ShowGroups fills the list, exec waits for the user, and CheckedIds reads
 * the ticks before the window goes out of scope. The list shows names only, so ids_ holds the id
 * for each row at the same index, and both must change together.
 */
#include "addressbook/setgroup.h"

#include "controls/EzBtn.h"
#include "core/skin.h"
#include "core/uihelpers.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {
constexpr int ClientWidth = 179;
constexpr int ClientHeight = 246;
constexpr unsigned CaptionColour = 11534424;
constexpr unsigned BodyColour = 15921906;
} // namespace

TFrmSetGroup::TFrmSetGroup(QWidget *parent) : TSkinForm(parent)
{
    setObjectName(QStringLiteral("TFrmSetGroup"));
    setWindowTitle(QString::fromUtf8("그룹 지정"));
    setFixedSize(ClientWidth, ClientHeight);
    SetSkin(TColorToQColor(2960685), TColorToQColor(CaptionColour), TColorToQColor(BodyColour));
    AddSkinButtons(CloseButton);
    BtnClose->OnClick = [this] { reject(); };

    auto *PnlMain = new QWidget(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    // The list spans y 36 to 202 (246 - 36 - 44 = 166 high), which leaves 8 pixels above the
    // button at y 210.
    PnlMain->setGeometry(8, 36, ClientWidth - 16, ClientHeight - 36 - 44);
    ChkGroup = new QListWidget(PnlMain);
    ChkGroup->setObjectName(QStringLiteral("ChkGroup"));
    ChkGroup->setGeometry(0, 0, PnlMain->width(), PnlMain->height());

    BtnOk = new QPushButton(QString::fromUtf8("확인(&O)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setFlat(true);
    BtnOk->setGeometry((ClientWidth - 80) / 2, ClientHeight - 36, 80, 28);
    QPixmap ok;
    if (LoadResourceImage(resources::Kind::PNG, "IMAGE_OK", ok)) {
        BtnOk->setIcon(QIcon(ok));
        BtnOk->setIconSize(ok.size());
    }
    connect(BtnOk, &QPushButton::clicked, this, [this] { accept(); });
}

void TFrmSetGroup::ShowGroups(const RecordList<TGroupRec> &groups, const std::vector<std::string> &chosenIds)
{
    ChkGroup->clear();
    ids_.clear();
    for (const auto &g : groups) {
        // Passing ChkGroup appends the item and gives the list ownership of it, so nothing here
        // deletes it.
        auto *item = new QListWidgetItem(text::qs(g->Name), ChkGroup);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool chosen = std::find(chosenIds.begin(), chosenIds.end(), g->Id.str()) != chosenIds.end();
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        ids_.push_back(g->Id.str());
    }
}

std::vector<std::string> TFrmSetGroup::CheckedIds() const
{
    std::vector<std::string> ids;
    // The second bound keeps the ids_ lookup in range should the list ever hold more rows.
    for (int i = 0; i < ChkGroup->count() && i < int(ids_.size()); ++i)
        if (ChkGroup->item(i)->checkState() == Qt::Checked) ids.push_back(ids_[std::size_t(i)]);
    return ids;
}

void TFrmSetGroup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        accept();
        return;
    }
    TSkinForm::keyPressEvent(event);
}

bool SelectGroups(QWidget *owner, const QPoint &position, std::vector<std::string> &chosenIds,
                  const RecordList<TGroupRec> &groups)
{
    TFrmSetGroup picker(owner);
    picker.ShowGroups(groups, chosenIds);
    picker.move(position);
    if (picker.exec() != QDialog::Accepted) return false;
    // The ids are rebuilt from the rows, so a previously chosen id that matches no group is
    // dropped on OK.
    chosenIds = picker.CheckedIds();
    return true;
}
