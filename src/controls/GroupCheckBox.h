#pragma once
// A group box with one independent check box per line of its Items, laid out in 1 to 16 columns
// and filled row by row. A click on a box (or a box set by code) makes it the ItemIndex and fires
// the group's OnClick.

#include <QCheckBox>
#include <QGroupBox>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <functional>
#include <vector>

class TCustomCheckGroup;

// The places of count boxes in a group of the given size whose font is textHeight pixels high:
// columns of (width - 10) div columns, rows sharing the height below the caption line.
std::vector<QRect> ArrangeButtons(QSize group, int count, int columns, int textHeight);

class TGroupButton : public QCheckBox {
    Q_OBJECT

public:
    explicit TGroupButton(TCustomCheckGroup *group);

protected:
    // A box of a group that cannot be modified neither toggles nor clicks.
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    TCustomCheckGroup *group_;
};

class TCustomCheckGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit TCustomCheckGroup(QWidget *parent = nullptr);

    const QStringList &Items() const { return items_; }
    void SetItems(const QStringList &items);
    // 1 to 16; other values are brought into that range.
    int Columns() const { return columns_; }
    void SetColumns(int columns);
    // The box last clicked or set, -1 for none. Setting it checks that box; the others keep theirs.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

    bool GetItemChecked(int index) const;
    // Sets the box as a click on it would: a change makes it the ItemIndex and fires OnClick.
    void SetItemChecked(int index, bool checked);

    TGroupButton *Button(int index) const;
    int ButtonCount() const { return int(buttons_.size()); }

    // Whether the boxes may be toggled; true here.
    virtual bool CanModify() const { return true; }

    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ItemsChange();
    void UpdateButtons();
    void SetButtonCount(int count);
    void ArrangeButtons();
    void ButtonClick(TGroupButton *button);

    QStringList items_;
    int columns_ = 1;
    int itemIndex_ = -1;
    bool updating_ = false;
    bool clicking_ = false;
    std::vector<TGroupButton *> buttons_;
};

class TCheckGroup : public TCustomCheckGroup {
    Q_OBJECT

public:
    using TCustomCheckGroup::TCustomCheckGroup;
};
