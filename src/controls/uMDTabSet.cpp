/*
 * Draws a row of tabs with a small strip of buttons at its right end for scrolling, a tab list and
 * closing. The tab objects belong to TMDTabList, and their setters report through it to the tab
 * set, which repaints or updates its selected index. Painting also does the layout: it places the
 * tabs from firstVisible_ on, counts those that fit and hands the resulting range to the scroller.
 * Clicks are tested against that last layout. A scroller click comes back through ScrollerClick,
 * which takes over the new first tab and asks for the next paint.
 */
#include "controls/uMDTabSet.h"

#include "core/skin.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

// ---- tabs

TMDTab::TMDTab(TMDTabList *list) : list_(list) {}

// Searched on each call rather than stored, so it stays right when tabs before this one are
// deleted.
int TMDTab::Index() const
{
    return list_->IndexOf(this);
}

QString TMDTab::GetDisplayName() const
{
    return caption_.isEmpty() ? QStringLiteral("TMDTab") : caption_;
}

void TMDTab::SetCaption(const QString &caption)
{
    if (caption == caption_) return;
    caption_ = caption;
    list_->lookChanged();
}

void TMDTab::SetModified(bool modified)
{
    if (modified == modified_) return;
    modified_ = modified;
    list_->lookChanged();
}

void TMDTab::SetImageIndex(int index)
{
    if (index == imageIndex_) return;
    imageIndex_ = index;
    list_->lookChanged();
}

// Keeps at most one tab selected. The flag is set first, then each other selected tab is switched
// off through this same method, and only then is this tab reported. Going from tab 1 to tab 3,
// OnTabSelected therefore runs for tab 1 with false, while the index is -1, and then for tab 3
// with true.
void TMDTab::SetSelected(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    if (selected)
        for (int i = 0; i < list_->Count(); ++i) {
            TMDTab *other = list_->TabItems(i);
            if (other != this && other->selected_) other->SetSelected(false);
        }
    list_->selectionChanged(this, selected);
}

// The list owns the tab. The returned pointer stays valid until the tab is deleted, since a
// growing vector moves only the owning pointers and not the tabs.
TMDTab *TMDTabList::Add(const QString &caption)
{
    tabs_.push_back(std::make_unique<TMDTab>(this));
    tabs_.back()->caption_ = caption;
    lookChanged();
    return tabs_.back().get();
}

void TMDTabList::Delete(int index)
{
    if (index < 0 || index >= Count()) return;
    // Read before the erase, which destroys the tab. The owner is told afterwards, when the count
    // is already the new one.
    const bool wasSelected = tabs_[size_t(index)]->Selected();
    tabs_.erase(tabs_.begin() + index);
    owner_->tabRemoved(index, wasSelected);
}

// Goes from the last tab to the first through Delete, so the owner's indexes are corrected at each
// step.
void TMDTabList::Clear()
{
    while (Count() > 0) Delete(Count() - 1);
}

TMDTab *TMDTabList::TabItems(int index) const
{
    return index >= 0 && index < Count() ? tabs_[size_t(index)].get() : nullptr;
}

int TMDTabList::IndexOf(const TMDTab *tab) const
{
    for (int i = 0; i < Count(); ++i)
        if (tabs_[size_t(i)].get() == tab) return i;
    return -1;
}

void TMDTabList::selectionChanged(TMDTab *tab, bool selected)
{
    owner_->TabSelected(tab, selected);
}

void TMDTabList::lookChanged()
{
    owner_->update();
}

// Places tabs from the given one on and returns how many fit completely. With a limit of 100 and
// three texts 22 pixels wide, each tab takes 40: they start at 5, 45 and 85, and the third would
// end at 125, so the result is 2. The tab that crosses the limit still gets a position, which
// callers must disregard by going by the count. A tab ending exactly at the limit counts.
int LayoutTabs(TMDTabList &tabs, int first, int limit, int maxTabWidth, int imageWidth,
               const std::function<int(const QString &)> &textWidth)
{
    int x = 5, visible = 0;
    for (int i = std::max(first, 0); i < tabs.Count() && x < limit; ++i) {
        TMDTab *tab = tabs.TabItems(i);
        tab->left_ = x;
        int width = textWidth(tab->Caption()) + 18;
        if (tab->ImageIndex() >= 0) width += imageWidth;
        // A maximum of 0 or less means no cap.
        if (maxTabWidth > 0 && maxTabWidth < width) width = maxTabWidth;
        tab->width_ = width;
        x += width;
        if (x > limit) break;
        ++visible;
    }
    return visible;
}

// ---- the button strip

namespace {

constexpr int ButtonSize = 16;
constexpr int PictureSize = 12;
const TScrollButton AllButtons[] = {sbLeft, sbRight, sbList, sbClose};

} // namespace

TMDTabScroller::TMDTabScroller(QWidget *parent) : QWidget(parent)
{
    downColor_ = TColorToQColor(15711942);
    downBorder_ = TColorToQColor(14314110);
    colour_ = palette().color(QPalette::Button);
    if (LoadResourcePng("TABSET_SCROLLER", pictures_)) pictures_ = pictures_.convertToFormat(QImage::Format_ARGB32);
    fitSize();
}

void TMDTabScroller::SetDownColor(const QColor &colour)
{
    downColor_ = colour;
    update();
}

void TMDTabScroller::SetDownBorder(const QColor &colour)
{
    downBorder_ = colour;
    update();
}

void TMDTabScroller::SetColor(const QColor &colour)
{
    colour_ = colour;
    update();
}

void TMDTabScroller::SetMin(int value)
{
    // A bound that would turn the range round is ignored rather than adjusted. SetMax accepts a
    // value equal to the minimum, which leaves a single position and no way to scroll.
    if (value < max_) min_ = value;
    update();
}

void TMDTabScroller::SetMax(int value)
{
    if (value >= min_) max_ = value;
    update();
}

void TMDTabScroller::SetPosition(int value)
{
    // Stored as given; the clamping to the range happens where a click changes the position.
    position_ = value;
    update();
}

void TMDTabScroller::SetButtons(TScrollButtons buttons)
{
    buttons_ = buttons;
    fitSize();
    update();
}

void TMDTabScroller::fitSize()
{
    // The strip's width follows the number of buttons, so an owner must place it again after
    // SetButtons, as TMDTabSet does.
    setFixedSize(ButtonSize * buttons_.Count(), ButtonSize);
}

// Present buttons stand side by side in the order of AllButtons, with no gap for absent ones: with
// only left and list, list starts at 16. An absent button gives an empty rectangle, which the
// callers test for.
QRect TMDTabScroller::ButtonRect(TScrollButton button) const
{
    int x = 0;
    for (TScrollButton b : AllButtons) {
        if (!buttons_.Has(b)) continue;
        if (b == button) return QRect(x, 0, ButtonSize, ButtonSize);
        x += ButtonSize;
    }
    return {};
}

// The arrows stop at the ends of the range; the list and close buttons can be used at any time.
bool TMDTabScroller::canAct(TScrollButton button) const
{
    if (button == sbLeft) return position_ > min_;
    if (button == sbRight) return position_ < max_;
    return true;
}

void TMDTabScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
    for (TScrollButton b : AllButtons) {
        const QRect place = ButtonRect(b);
        if (place.isEmpty()) continue;
        const bool pressedLook = pressed_ == b && down_;
        if (pressedLook) {
            painter.setPen(downBorder_);
            painter.setBrush(downColor_);
            painter.drawRect(place.adjusted(0, 0, -1, -1));
        }
        if (pictures_.isNull()) continue;
        // The pictures lie in one row of 12-pixel squares, the pressed ones four places after the
        // normal ones: a button of value 1 is cut from x 12, or from x 60 while it is held down.
        const int index = b + (pressedLook ? 4 : 0);
        QPixmap picture = QPixmap::fromImage(pictures_.copy(index * PictureSize, 0, PictureSize, PictureSize));
        if (!canAct(b)) {
            QStyleOption option;
            option.initFrom(this);
            picture = style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
        }
        // Two pixels on each side centre a 12-pixel picture in its 16-pixel button.
        painter.drawPixmap(place.x() + 2, 2, picture);
    }
}

void TMDTabScroller::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const int x = event->position().toPoint().x();
    // Both ends of a button belong to it; the first button that holds the point wins.
    for (TScrollButton b : AllButtons) {
        const QRect place = ButtonRect(b);
        if (place.isEmpty() || x < place.left() || x > place.left() + ButtonSize) continue;
        pressed_ = b;
        if (canAct(b)) {
            // tracking_ lasts until the left button is released, while down_ follows whether the
            // mouse is over the button. A button that cannot act starts neither.
            tracking_ = true;
            down_ = true;
            update();
        }
        return;
    }
}

// Qt sends a double click in place of the second press, so without this every other click of a
// quick series would be lost.
void TMDTabScroller::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TMDTabScroller::mouseMoveEvent(QMouseEvent *event)
{
    if (!tracking_) return;
    const bool over = ButtonRect(TScrollButton(pressed_)).contains(event->position().toPoint());
    if (over != down_) {
        // Sliding off the button lifts it, and sliding back presses it again, so a click can be
        // abandoned by releasing elsewhere.
        down_ = over;
        update();
    }
}

void TMDTabScroller::mouseReleaseEvent(QMouseEvent *event)
{
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    tracking_ = false;
    // Acts only when released over the pressed button itself.
    const bool over = ButtonRect(TScrollButton(pressed_)).contains(event->position().toPoint());
    const bool act = down_ && over;
    down_ = false;
    update();
    if (!act) return;
    const auto button = TScrollButton(pressed_);
    // The position changes before OnClick is called, so the handler already reads the new one. The
    // inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    if (button == sbLeft) SetPosition(std::clamp(position_ - change_, min_, std::max(min_, max_)));
    if (button == sbRight) SetPosition(std::clamp(position_ + change_, min_, std::max(min_, max_)));
    if (OnClick) OnClick(this, button);
}

// ---- the tab set

TMDTabSet::TMDTabSet(QWidget *parent) : QWidget(parent), tabs_(this)
{
    // Tells Qt not to clear the background first; paintEvent must therefore cover the whole
    // widget, which its opening fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QPalette colours = palette();
    colour_ = colours.color(QPalette::Button);
    borderColour_ = colours.color(QPalette::Dark);
    selectedColour_ = colours.color(QPalette::Base);
    unselectedColour_ = colours.color(QPalette::Button);
    modifiedColour_ = TColorToQColor(255);
    tabBorderColour_ = colours.color(QPalette::Dark);
    fontColour_ = colours.color(QPalette::WindowText);
    selectedFont_ = font();
    resize(185, 24);

    scroller_ = new TMDTabScroller(this);
    scroller_->SetColor(colour_);
    // Connected to the tab set's own handler, so OnClick of this scroller must not be replaced by
    // others or scrolling stops working.
    scroller_->OnClick = [this](TMDTabScroller *scroller, TScrollButton button) { ScrollerClick(scroller, button); };
    placeScroller();
    scroller_->show();
}

TMDTabSet::~TMDTabSet() = default;

void TMDTabSet::placeScroller()
{
    // One pixel inside the right edge and centred in height: in a widget 24 pixels high the strip
    // starts at y 4.
    scroller_->move(width() - scroller_->StripWidth() - 1, height() / 2 - ButtonSize / 2);
}

int TMDTabSet::layoutLimit() const
{
    // The scroller starts one pixel further in than its width, so the tabs' limit lies 5 pixels to
    // the left of it.
    return width() - scroller_->StripWidth() - 6;
}

TMDTab *TMDTabSet::SelectedTab() const
{
    return tabs_.TabItems(tabIndex_);
}

// Selects through the tab itself, which deselects the others and reports back to TabSelected,
// where tabIndex_ is really set. An index of -1 clears the selection; one below that or past the
// last tab throws TabIndexError.
void TMDTabSet::SetTabIndex(int index)
{
    if (index == tabIndex_) return;
    if (index < -1 || index >= tabs_.Count()) throw TabIndexError();
    if (index >= 0) tabs_.TabItems(index)->SetSelected(true);
    else if (TMDTab *selected = SelectedTab()) selected->SetSelected(false);
    else tabIndex_ = -1;
}

void TMDTabSet::TabSelected(TMDTab *tab, bool selected)
{
    update();
    // The index is updated before OnTabSelected runs, so a handler sees the new state.
    if (selected) tabIndex_ = tab->Index();
    else if (tab->Index() == tabIndex_) tabIndex_ = -1; // no tab is selected any more
    if (OnTabSelected) OnTabSelected(this, tab, selected);
}

void TMDTabSet::tabRemoved(int index, bool wasSelected)
{
    // Removing the selected tab leaves none selected, and OnTabSelected is not called for it.
    // Removing one before it moves the index down: with tab 3 selected, deleting tab 1 makes it 2.
    if (wasSelected || index == tabIndex_) tabIndex_ = -1;
    else if (index < tabIndex_) --tabIndex_;
    // Keeps the first shown tab within the list, or at 0 when the list is empty.
    firstVisible_ = std::clamp(firstVisible_, 0, std::max(0, tabs_.Count() - 1));
    update();
}

void TMDTabSet::SetButtons(TScrollButtons buttons)
{
    scroller_->SetButtons(buttons);
    // The strip's width has just changed, so its left edge must be worked out again.
    placeScroller();
    update();
}

void TMDTabSet::SetFont(const QFont &font)
{
    setFont(font);
    update();
}

void TMDTabSet::SetSelectedFont(const QFont &font)
{
    selectedFont_ = font;
    update();
}

// Each use defines a setter that stores the colour and asks for a repaint. The macro is undefined
// after the last use.
#define MIRELLON_COLOUR_SETTER(Name, member)                                                                 \
    void TMDTabSet::Set##Name(const QColor &colour)                                                          \
    {                                                                                                         \
        member = colour;                                                                                      \
        update();                                                                                             \
    }
MIRELLON_COLOUR_SETTER(FontColor, fontColour_)
MIRELLON_COLOUR_SETTER(BorderColor, borderColour_)
MIRELLON_COLOUR_SETTER(SelectedColor, selectedColour_)
MIRELLON_COLOUR_SETTER(UnselectedColor, unselectedColour_)
MIRELLON_COLOUR_SETTER(ModifiedColor, modifiedColour_)
MIRELLON_COLOUR_SETTER(TabBorderColor, tabBorderColour_)
#undef MIRELLON_COLOUR_SETTER

void TMDTabSet::SetColor(const QColor &colour)
{
    colour_ = colour;
    // The scroller fills its own background, so it needs the same colour to blend in.
    scroller_->SetColor(colour);
    update();
}

void TMDTabSet::SetMaxTabWidth(int width)
{
    maxTabWidth_ = width;
    update();
}

void TMDTabSet::SetImages(const QList<QPixmap> &images)
{
    images_ = images;
    update();
}

// Lays out and draws in one pass. The stored positions and visibleTabs_ are what mousePressEvent
// relies on afterwards, so the layout must stay in step with what is drawn.
void TMDTabSet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, colour_);
    painter.setPen(borderColour_);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(client.adjusted(0, 0, -1, -1));

    // The wider of the two fonts measures the tabs.
    const QString sample = QStringLiteral("MMMMMOOOOO");
    const auto measure = [this](const QFont &f, const QString &text) {
        return MeasureText ? MeasureText(f, text) : QFontMetrics(f).horizontalAdvance(text);
    };
    // One font measures every tab, selected or not, so the tabs keep their widths when the
    // selection moves. MeasureText, when set, replaces Qt's font metrics.
    const QFont measuring = measure(selectedFont_, sample) < measure(font(), sample) ? font() : selectedFont_;
    // The first image's width stands for all of them, in the layout and in the text offset below.
    const int imageWidth = images_.isEmpty() ? 0 : images_.first().width();
    firstVisible_ = std::clamp(firstVisible_, 0, std::max(0, tabs_.Count() - 1));
    visibleTabs_ = LayoutTabs(tabs_, firstVisible_, layoutLimit(), maxTabWidth_, imageWidth,
                              [&](const QString &text) { return measure(measuring, text); });
    const int tabHeight = client.height() - 2;

    scroller_->SetMin(0);
    // Must follow the layout, which gives the count: with 6 tabs of which 2 fit, the last position
    // is 4.
    scroller_->SetMax(tabs_.Count() - visibleTabs_);
    scroller_->SetPosition(firstVisible_);

    // Right to left, so that each tab lies over its right neighbour.
    painter.setRenderHint(QPainter::Antialiasing, false);
    bool neighbourSelected = false;
    for (int i = firstVisible_ + visibleTabs_ - 1; i >= firstVisible_; --i) {
        const TMDTab *tab = tabs_.TabItems(i);
        const int left = tab->Left(), width = tab->Width();
        // In a widget 24 pixels high an ordinary tab ends on row 23, the border's row. The
        // selected tab ends on row 24, outside the widget, so no line closes it at the bottom and
        // it covers the border there.
        const int top = 2, bottom = tabHeight + 1 + (tab->Selected() ? 1 : 0);
        painter.setFont(tab->Selected() ? selectedFont_ : font());
        painter.setBrush(tab->Selected() ? selectedColour_ : unselectedColour_);
        painter.setPen(tabBorderColour_);
        // The right side slants out 6 pixels at the bottom over the neighbour, but stays straight
        // beside a selected neighbour so that it does not cut into it.
        const QPolygon outline({QPoint(left, bottom), QPoint(left, top + 1), QPoint(left + width, top + 1),
                                QPoint(left + width + (neighbourSelected ? 0 : 6), bottom)});
        painter.drawPolygon(outline);

        // The rectangle loses 7 pixels, plus the image's width if one is drawn, while the layout
        // added 18. A text measured at 50 gives a tab of 68 and 61 pixels of room, so shortening
        // mainly concerns tabs cut by the maximum width.
        QRect text(left + 3, top + 3, width, bottom - top);
        painter.setPen(tab->Modified() ? modifiedColour_ : fontColour_);
        const int image = tab->ImageIndex();
        if (!images_.isEmpty() && image >= 0 && image < images_.size()) {
            painter.drawPixmap(text.left() + 1, text.top() + 2, images_.at(image));
            text.setLeft(text.left() + imageWidth + 6);
        } else {
            text.setLeft(text.left() + 6);
        }
        text.setRight(text.right() - 1);
        text.translate(0, 3);
        const QString shown = painter.fontMetrics().elidedText(tab->Caption(), Qt::ElideRight, text.width());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
        // Kept for the next tab drawn, which stands to the left of this one.
        neighbourSelected = tab->Selected();
    }
}

void TMDTabSet::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // The bottom row belongs to the border and does not select.
    if (event->button() != Qt::LeftButton || at.y() > height() - 2) return;
    // Only the tabs the last paint laid out and drew take clicks.
    for (int i = firstVisible_; i < firstVisible_ + visibleTabs_; ++i) {
        const TMDTab *tab = tabs_.TabItems(i);
        // Both ends count, so the pixel shared by two tabs goes to the left one, which is found
        // first. The null test covers tabs deleted since the last paint.
        if (tab && tab->Left() <= at.x() && at.x() <= tab->Left() + tab->Width()) {
            SetTabIndex(i);
            return;
        }
    }
}

void TMDTabSet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeScroller();
    update();
}

// The arrows have already moved the scroller, so its position is simply taken over. The close
// button does nothing here beyond the callback, which leaves the closing to the handler.
void TMDTabSet::ScrollerClick(TMDTabScroller *scroller, TScrollButton button)
{
    if (button == sbLeft || button == sbRight) {
        firstVisible_ = scroller->Position();
        update();
    }
    // Called before the menu opens, so a handler can still change the tabs or the menu. With
    // maintainMenu_ set the menu is rebuilt from the tabs afterwards.
    if (OnScrollButtonClick) OnScrollButtonClick(this, button);
    if (button == sbList && listMenu_) {
        if (maintainMenu_) BuildListMenu();
        const QRect place = scroller->ButtonRect(sbList);
        listMenu_->popup(scroller->mapToGlobal(QPoint(place.left(), place.bottom() + 1)));
    }
}

void TMDTabSet::BuildListMenu()
{
    if (!listMenu_) return;
    listMenu_->clear();
    for (int i = 0; i < tabs_.Count(); ++i) {
        const TMDTab *tab = tabs_.TabItems(i);
        QAction *item = listMenu_->addAction(tab->Caption());
        if (tab->ImageIndex() >= 0 && tab->ImageIndex() < images_.size()) item->setIcon(images_.at(tab->ImageIndex()));
        item->setCheckable(true);
        item->setChecked(tab->Selected());
        // The item remembers the tab's index at the time of building, not the tab itself.
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, item] {
            const int tag = item->data().toInt();
            // Tabs may have been deleted since the menu was built; without this test SetTabIndex
            // would throw for an index past the end.
            if (tag >= 0 && tag < tabs_.Count()) SetTabIndex(tag);
        });
    }
}
