#pragma once
// The program's tab strip: a row of slanted tabs with captions and optional pictures, drawn by
// the control itself, and at its right end a strip of picture buttons (scroll left, scroll right,
// list of all tabs, close) from the bundle picture "TABSET_SCROLLER" (eight 12 x 12 pictures:
// left, right, list, close, then the same pressed; magenta is transparent).
//
// The tabs are laid out at every paint from the first visible tab; only tabs that fit entirely
// are drawn and take clicks. Exactly one tab at most is Selected; TabIndex names it (-1: none).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class QMenu;
class TMDTabList;
class TMDTabSet;

enum TScrollButton { sbLeft = 0, sbRight = 1, sbList = 2, sbClose = 3 };

// A set of strip buttons.
class TScrollButtons {
public:
    TScrollButtons() = default;
    TScrollButtons(std::initializer_list<TScrollButton> buttons)
    {
        for (TScrollButton b : buttons) bits_ |= 1u << b;
    }
    static TScrollButtons All() { return {sbLeft, sbRight, sbList, sbClose}; }
    bool Has(TScrollButton button) const { return bits_ & (1u << button); }
    int Count() const { return Has(sbLeft) + Has(sbRight) + Has(sbList) + Has(sbClose); }
    bool operator==(const TScrollButtons &) const = default;

private:
    unsigned bits_ = 0;
};

// Setting TabIndex outside -1 .. count - 1.
class TabIndexError : public std::out_of_range {
public:
    TabIndexError() : std::out_of_range("Tab index out of bounds") {}
};

class TMDTab {
public:
    explicit TMDTab(TMDTabList *list);

    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    // Selecting a tab deselects the one selected before (its notice first).
    bool Selected() const { return selected_; }
    void SetSelected(bool selected);
    // Drawn with its caption in the set's ModifiedColor.
    bool Modified() const { return modified_; }
    void SetModified(bool modified);
    // The picture of the set's Images, -1 for none.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);

    int Index() const;
    QString GetDisplayName() const;

    // Where the last layout put the tab.
    int Left() const { return left_; }
    int Width() const { return width_; }

private:
    friend class TMDTabList;
    friend int LayoutTabs(TMDTabList &, int, int, int, int, const std::function<int(const QString &)> &);

    TMDTabList *list_;
    QString caption_;
    bool selected_ = false;
    bool modified_ = false;
    int imageIndex_ = -1;
    int left_ = 0;
    int width_ = 0;
};

class TMDTabList {
public:
    explicit TMDTabList(TMDTabSet *owner) : owner_(owner) {}

    TMDTab *Add(const QString &caption = QString());
    // Removes a tab; a selected one leaves no tab selected.
    void Delete(int index);
    void Clear();
    int Count() const { return int(tabs_.size()); }
    TMDTab *TabItems(int index) const;
    int IndexOf(const TMDTab *tab) const;

private:
    friend class TMDTab;
    void selectionChanged(TMDTab *tab, bool selected);
    void lookChanged();

    TMDTabSet *owner_;
    std::vector<std::unique_ptr<TMDTab>> tabs_;
};

// Lays the tabs out from first, starting at x = 5, each as wide as textWidth(caption) + 18 (plus
// imageWidth with a picture), cut to maxTabWidth when that is above 0; a tab is visible when its
// right edge does not pass limit, and the first that passes ends the layout. Returns the number
// of visible tabs.
int LayoutTabs(TMDTabList &tabs, int first, int limit, int maxTabWidth, int imageWidth,
               const std::function<int(const QString &)> &textWidth);

class TMDTabScroller : public QWidget {
    Q_OBJECT

public:
    explicit TMDTabScroller(QWidget *parent = nullptr);

    QColor DownColor() const { return downColor_; }
    void SetDownColor(const QColor &colour);
    QColor DownBorder() const { return downBorder_; }
    void SetDownBorder(const QColor &colour);
    QColor Color() const { return colour_; }
    void SetColor(const QColor &colour);
    // Min only takes values below Max, Max only values not below Min.
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    int Position() const { return position_; }
    void SetPosition(int value);
    int Change() const { return change_; }
    void SetChange(int value) { change_ = value; }
    TScrollButtons Buttons() const { return buttons_; }
    void SetButtons(TScrollButtons buttons);
    // 1 + 16 per shown button: the room the tab set leaves for the strip.
    int StripWidth() const { return 1 + 16 * buttons_.Count(); }
    // The button's rectangle in the strip; empty when it is not shown.
    QRect ButtonRect(TScrollButton button) const;

    std::function<void(TMDTabScroller *sender, TScrollButton button)> OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool canAct(TScrollButton button) const;
    void fitSize();

    QColor downColor_, downBorder_, colour_;
    int min_ = 0, max_ = 0, position_ = 0, change_ = 1;
    TScrollButtons buttons_ = TScrollButtons::All();
    QImage pictures_;
    int pressed_ = -1;
    bool down_ = false;
    bool tracking_ = false;
};

class TMDTabSet : public QWidget {
    Q_OBJECT

public:
    explicit TMDTabSet(QWidget *parent = nullptr);
    ~TMDTabSet() override;

    TMDTabList &Tabs() { return tabs_; }
    const TMDTabList &Tabs() const { return tabs_; }
    // The tab at TabIndex, nullptr when there is none.
    TMDTab *SelectedTab() const;
    int TabIndex() const { return tabIndex_; }
    // Selects that tab; -1 deselects every tab. Throws TabIndexError outside -1 .. count - 1.
    void SetTabIndex(int index);

    TScrollButtons Buttons() const { return scroller_->Buttons(); }
    void SetButtons(TScrollButtons buttons);
    TMDTabScroller *Scroller() const { return scroller_; }

    QFont Font() const { return font(); }
    void SetFont(const QFont &font);
    QFont SelectedFont() const { return selectedFont_; }
    void SetSelectedFont(const QFont &font);
    // The caption colour of tabs that are not Modified.
    QColor FontColor() const { return fontColour_; }
    void SetFontColor(const QColor &colour);
    QColor Color() const { return colour_; }
    void SetColor(const QColor &colour);
    QColor BorderColor() const { return borderColour_; }
    void SetBorderColor(const QColor &colour);
    QColor SelectedColor() const { return selectedColour_; }
    void SetSelectedColor(const QColor &colour);
    QColor UnselectedColor() const { return unselectedColour_; }
    void SetUnselectedColor(const QColor &colour);
    QColor ModifiedColor() const { return modifiedColour_; }
    void SetModifiedColor(const QColor &colour);
    QColor TabBorderColor() const { return tabBorderColour_; }
    void SetTabBorderColor(const QColor &colour);
    int MaxTabWidth() const { return maxTabWidth_; }
    void SetMaxTabWidth(int width);
    // Pictures of the tabs, all of one size.
    const QList<QPixmap> &Images() const { return images_; }
    void SetImages(const QList<QPixmap> &images);
    // The menu the list button opens; with MaintainMenu it is rebuilt from the tabs each time.
    QMenu *ListMenu() const { return listMenu_; }
    void SetListMenu(QMenu *menu) { listMenu_ = menu; }
    bool MaintainMenu() const { return maintainMenu_; }
    void SetMaintainMenu(bool on) { maintainMenu_ = on; }
    void BuildListMenu();

    int FirstVisibleTab() const { return firstVisible_; }
    int VisibleTabs() const { return visibleTabs_; }

    // Measures captions for the layout; the default asks the font's metrics.
    std::function<int(const QFont &font, const QString &text)> MeasureText;

    std::function<void(TMDTabSet *sender, TMDTab *tab, bool selected)> OnTabSelected;
    std::function<void(TMDTabSet *sender, TScrollButton button)> OnScrollButtonClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TMDTabList;
    void TabSelected(TMDTab *tab, bool selected);
    void tabRemoved(int index, bool wasSelected);
    void ScrollerClick(TMDTabScroller *scroller, TScrollButton button);
    void placeScroller();
    int layoutLimit() const;

    TMDTabList tabs_;
    TMDTabScroller *scroller_;
    QFont selectedFont_;
    QColor fontColour_, colour_, borderColour_, selectedColour_, unselectedColour_, modifiedColour_, tabBorderColour_;
    int tabIndex_ = -1;
    int maxTabWidth_ = 0;
    QList<QPixmap> images_;
    QMenu *listMenu_ = nullptr;
    bool maintainMenu_ = false;
    int firstVisible_ = 0;
    int visibleTabs_ = 0;
};
