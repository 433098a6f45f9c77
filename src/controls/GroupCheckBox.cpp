/*
 * Keeps a set of check boxes in step with a list of strings. New items pass through ItemsChange
 * and UpdateButtons, where SetButtonCount creates or deletes boxes and ArrangeButtons places them.
 * User clicks and changes made through SetItemChecked meet in ButtonClick, which records the index
 * and calls OnClick. It ignores calls while updating_ or clicking_ is set.
 */
#include "controls/GroupCheckBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

std::vector<QRect> ArrangeButtons(QSize group, int count, int columns, int textHeight)
{
    std::vector<QRect> places;
    // An empty result also keeps the divisions below away from zero columns or rows.
    if (count <= 0 || columns <= 0) return places;
    // Five boxes in 2 columns, group 210 x 127, text height 15: columns are 100 wide, 3 rows share
    // 107 pixels at 35 each, and half of the 2 left over goes on top, giving a margin of 17. Box 4
    // lands at (8, 87).
    const int columnWidth = (group.width() - 10) / columns;
    const int rows = count / columns + (count % columns ? 1 : 0);
    const int free = group.height() - textHeight - 5;
    const int rowHeight = free / rows;
    const int topMargin = textHeight + 1 + (free % rows) / 2;
    for (int i = 0; i < count; ++i)
        places.emplace_back((i % columns) * columnWidth + 8, (i / columns) * rowHeight + topMargin, columnWidth,
                            rowHeight);
    return places;
}

TGroupButton::TGroupButton(TCustomCheckGroup *group) : QCheckBox(group), group_(group)
{
    // Stays hidden until the group's ArrangeButtons has given it a place.
    hide();
}

bool TGroupButton::hitButton(const QPoint &pos) const
{
    // Qt starts a mouse press only where this returns true, so the box can refuse clicks without
    // being disabled.
    return group_->CanModify() && QCheckBox::hitButton(pos);
}

void TGroupButton::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event keeps the key from travelling on to the parent; other keys still reach
    // the base class.
    if (!group_->CanModify() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Backspace)) {
        event->accept();
        return;
    }
    QCheckBox::keyPressEvent(event);
}

void TGroupButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!group_->CanModify() && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Backspace)) {
        event->accept();
        return;
    }
    QCheckBox::keyReleaseEvent(event);
}

TCustomCheckGroup::TCustomCheckGroup(QWidget *parent) : QGroupBox(parent) {}

void TCustomCheckGroup::SetItems(const QStringList &items)
{
    items_ = items;
    ItemsChange();
}

void TCustomCheckGroup::SetColumns(int columns)
{
    columns = std::clamp(columns, 1, 16);
    if (columns == columns_) return;
    columns_ = columns;
    ArrangeButtons();
}

void TCustomCheckGroup::SetItemIndex(int index)
{
    // Without boxes both limits are -1, so the result is -1.
    index = std::clamp(index, -1, ButtonCount() - 1);
    if (index >= 0) SetItemChecked(index, true);
    // Needed although SetItemChecked may have set it: that call leaves the index alone when the
    // box was already checked or when OnClick is running.
    itemIndex_ = index;
}

TGroupButton *TCustomCheckGroup::Button(int index) const
{
    return index >= 0 && index < ButtonCount() ? buttons_[size_t(index)] : nullptr;
}

bool TCustomCheckGroup::GetItemChecked(int index) const
{
    const TGroupButton *box = Button(index);
    return box && box->isChecked();
}

void TCustomCheckGroup::SetItemChecked(int index, bool checked)
{
    TGroupButton *box = Button(index);
    if (!box || box->isChecked() == checked) return;
    // setChecked does not emit clicked, so the group's click handling is called by hand.
    box->setChecked(checked);
    ButtonClick(box);
}

void TCustomCheckGroup::ItemsChange()
{
    if (itemIndex_ >= int(items_.size())) itemIndex_ = int(items_.size()) - 1;
    UpdateButtons();
}

void TCustomCheckGroup::UpdateButtons()
{
    SetButtonCount(int(items_.size()));
    // Boxes are reused by position, so a remaining box keeps its check mark even when its text
    // changes.
    for (int i = 0; i < ButtonCount(); ++i) buttons_[size_t(i)]->setText(items_.at(i));
    if (itemIndex_ >= 0) {
        updating_ = true;
        buttons_[size_t(itemIndex_)]->setChecked(true);
        updating_ = false;
    }
    ArrangeButtons();
}

void TCustomCheckGroup::SetButtonCount(int count)
{
    while (ButtonCount() < count) {
        auto *box = new TGroupButton(this);
        connect(box, &QAbstractButton::clicked, this, [this, box] { ButtonClick(box); });
        buttons_.push_back(box);
    }
    while (ButtonCount() > count) {
        delete buttons_.back();
        buttons_.pop_back();
    }
}

void TCustomCheckGroup::ArrangeButtons()
{
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide.
    const std::vector<QRect> places = ::ArrangeButtons(size(), ButtonCount(), columns_, QFontMetrics(font()).height());
    for (size_t i = 0; i < places.size(); ++i) {
        buttons_[i]->setGeometry(places[i]);
        buttons_[i]->show();
    }
}

void TCustomCheckGroup::ButtonClick(TGroupButton *button)
{
    // A box set from within the group's own click changes its state without a second click.
    if (updating_ || clicking_) return;
    const auto at = std::find(buttons_.begin(), buttons_.end(), button);
    if (at == buttons_.end()) return;
    itemIndex_ = int(at - buttons_.begin());
    clicking_ = true;
    // Clears the flag on leaving the scope, even if OnClick throws; otherwise the group would
    // ignore all later clicks.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{clicking_};
    if (OnClick) OnClick();
}

void TCustomCheckGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

void TCustomCheckGroup::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) ArrangeButtons();
}
