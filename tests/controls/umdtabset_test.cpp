#include "controls/uMDTabSet.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Every caption character is 10 pixels wide.
int tenPerChar(const QFont &, const QString &text) { return 10 * int(text.size()); }

class TabSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        set = std::make_unique<TMDTabSet>();
        set->MeasureText = tenPerChar;
        set->resize(200, 24);
    }
    void TearDown() override { resources::closeBundle(); }

    void addTabs(int count)
    {
        for (int i = 0; i < count; ++i) set->Tabs().Add(QString(QChar('A' + i)));
    }
    // Lays the tabs out as a paint does.
    QImage paint() { return set->grab().toImage(); }
    void clickScroller(TScrollButton button)
    {
        const QPoint at = set->Scroller()->ButtonRect(button).center();
        QTest::mouseClick(set->Scroller(), Qt::LeftButton, {}, at);
    }

    std::unique_ptr<TMDTabSet> set;
};

} // namespace

TEST_F(TabSetTest, LayoutFitsWholeTabsLeftOfTheStrip)
{
    addTabs(16);
    paint();
    EXPECT_EQ(set->VisibleTabs(), 4); // right edges 33, 61, 89, 117; the next (145) passes 129
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(set->Tabs().TabItems(i)->Left(), 5 + 28 * i);
        EXPECT_EQ(set->Tabs().TabItems(i)->Width(), 28);
    }
    EXPECT_EQ(set->Scroller()->Max(), 12);
    EXPECT_EQ(set->Scroller()->geometry(), QRect(200 - 65 - 1, 4, 64, 16));

    // No buttons: the limit is the width minus 7.
    set->SetButtons({});
    EXPECT_EQ(set->Scroller()->width(), 0);
    paint();
    EXPECT_EQ(set->VisibleTabs(), 6); // 6 x 28 + 5 = 173 <= 193, the seventh ends at 201

    // Pictures widen the tabs that have one; MaxTabWidth cuts every tab.
    QPixmap picture(16, 16);
    picture.fill(Qt::green);
    set->SetImages({picture});
    set->Tabs().TabItems(0)->SetImageIndex(0);
    set->Tabs().TabItems(1)->SetCaption(QStringLiteral("a long caption"));
    paint();
    EXPECT_EQ(set->Tabs().TabItems(0)->Width(), 28 + 16);
    EXPECT_EQ(set->Tabs().TabItems(1)->Width(), 140 + 18);
    EXPECT_EQ(set->VisibleTabs(), 1);
    set->SetMaxTabWidth(60);
    paint();
    EXPECT_EQ(set->Tabs().TabItems(1)->Width(), 60);
    EXPECT_EQ(set->Tabs().TabItems(2)->Width(), 28);
}

TEST_F(TabSetTest, ScrollButtonsMoveTheFirstVisibleTab)
{
    addTabs(16);
    std::vector<TScrollButton> clicks;
    set->OnScrollButtonClick = [&](TMDTabSet *, TScrollButton b) { clicks.push_back(b); };
    set->show();
    paint();

    // Left is inert while the first tab shows.
    clickScroller(sbLeft);
    EXPECT_EQ(set->FirstVisibleTab(), 0);
    EXPECT_TRUE(clicks.empty());
    for (int i = 1; i <= 12; ++i) {
        clickScroller(sbRight);
        paint();
        EXPECT_EQ(set->FirstVisibleTab(), i);
    }
    EXPECT_EQ(set->FirstVisibleTab() + set->VisibleTabs(), 16);
    clickScroller(sbRight); // the last tab shows: right is inert now
    EXPECT_EQ(set->FirstVisibleTab(), 12);
    EXPECT_EQ(clicks.size(), 12u);
    clickScroller(sbLeft);
    EXPECT_EQ(set->FirstVisibleTab(), 11);
    clickScroller(sbClose);
    EXPECT_EQ(clicks.back(), sbClose);

    // A press released over another button does nothing.
    const QRect right = set->Scroller()->ButtonRect(sbRight), list = set->Scroller()->ButtonRect(sbList);
    clicks.clear();
    QTest::mousePress(set->Scroller(), Qt::LeftButton, {}, list.center());
    QTest::mouseMove(set->Scroller(), right.center());
    QTest::mouseRelease(set->Scroller(), Qt::LeftButton, {}, right.center());
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(set->FirstVisibleTab(), 11);
}

TEST_F(TabSetTest, SelectionNoticesTabIndexAndErrors)
{
    addTabs(4);
    std::vector<std::pair<int, bool>> seen;
    set->OnTabSelected = [&](TMDTabSet *, TMDTab *tab, bool selected) { seen.emplace_back(tab->Index(), selected); };
    set->SetTabIndex(0);
    set->SetTabIndex(2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}, {2, true}}));
    EXPECT_EQ(set->SelectedTab(), set->Tabs().TabItems(2));

    seen.clear();
    set->SetTabIndex(2);
    EXPECT_TRUE(seen.empty());
    EXPECT_THROW(set->SetTabIndex(4), TabIndexError);
    EXPECT_THROW(set->SetTabIndex(-2), TabIndexError);
    try {
        set->SetTabIndex(16);
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Tab index out of bounds");
    }
    EXPECT_EQ(set->TabIndex(), 2);

    // Deselecting the selected tab leaves none; -1 deselects.
    set->Tabs().TabItems(2)->SetSelected(false);
    EXPECT_EQ(set->TabIndex(), -1);
    EXPECT_EQ(set->SelectedTab(), nullptr);
    set->SetTabIndex(2);
    EXPECT_EQ(set->TabIndex(), 2);
    seen.clear();
    set->SetTabIndex(-1);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{2, false}}));
    EXPECT_FALSE(set->Tabs().TabItems(2)->Selected());

    // Removing tabs keeps the index on the same tab, or none.
    set->SetTabIndex(3);
    set->Tabs().Delete(1);
    EXPECT_EQ(set->TabIndex(), 2);
    set->Tabs().Delete(2);
    EXPECT_EQ(set->TabIndex(), -1);
}

TEST_F(TabSetTest, ClicksSelectOnlyDrawnTabs)
{
    addTabs(16);
    set->show();
    paint();
    QTest::mouseClick(set.get(), Qt::LeftButton, {}, QPoint(5 + 28 * 2 + 10, 12));
    EXPECT_EQ(set->TabIndex(), 2);

    // Below the tabs: nothing.
    QTest::mouseClick(set.get(), Qt::LeftButton, {}, QPoint(10, 23));
    EXPECT_EQ(set->TabIndex(), 2);

    // After the strip shrank, the tabs that no longer fit take no clicks.
    set->resize(140, 24); // limit 69: two tabs
    paint();
    EXPECT_EQ(set->VisibleTabs(), 2);
    set->resize(300, 24); // wider again, but not painted yet
    QTest::mouseClick(set.get(), Qt::LeftButton, {}, QPoint(5 + 28 * 3 + 10, 12));
    EXPECT_EQ(set->TabIndex(), 2);

    // The list menu names every tab and selects the one chosen.
    QMenu menu;
    set->SetListMenu(&menu);
    set->SetMaintainMenu(true);
    clickScroller(sbList);
    ASSERT_EQ(menu.actions().size(), 16);
    EXPECT_TRUE(menu.actions().at(2)->isChecked());
    EXPECT_EQ(menu.actions().at(5)->text(), QStringLiteral("F"));
    menu.actions().at(9)->trigger();
    EXPECT_EQ(set->TabIndex(), 9);
    menu.hide();
}

TEST_F(TabSetTest, PaintsSelectedAndModifiedTabsAndElidesLongCaptions)
{
    set->MeasureText = nullptr; // the real font
    set->resize(300, 24);
    set->Tabs().Add(QStringLiteral("주소록"));
    set->Tabs().Add(QStringLiteral("보낸문자"));
    set->Tabs().Add(QStringLiteral("아주 긴 이름의 탭입니다 정말로 아주 깁니다"));
    set->SetMaxTabWidth(90);
    set->SetSelectedColor(QColor(255, 255, 255));
    set->SetUnselectedColor(QColor(200, 200, 200));
    set->SetTabIndex(1);
    set->Tabs().TabItems(1)->SetModified(true);
    const QImage shot = paint();

    const TMDTab *selected = set->Tabs().TabItems(1), *plain = set->Tabs().TabItems(0);
    EXPECT_EQ(shot.pixelColor(selected->Left() + 4, 6), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(plain->Left() + 4, 6), QColor(200, 200, 200));
    // The modified caption is drawn in red; the plain one has none.
    const auto hasRed = [&](const TMDTab *tab) {
        for (int x = tab->Left(); x < tab->Left() + tab->Width(); ++x)
            for (int y = 4; y < 23; ++y) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(selected));
    EXPECT_FALSE(hasRed(plain));

    // The long caption is cut with an ellipsis inside its tab: the tab looks exactly like one
    // whose caption is the cut text.
    const TMDTab *longTab = set->Tabs().TabItems(2);
    ASSERT_EQ(set->VisibleTabs(), 3);
    EXPECT_EQ(longTab->Width(), 90);
    const QString cut = QFontMetrics(set->font()).elidedText(longTab->Caption(), Qt::ElideRight, 90 - 9 - 1);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
    set->Tabs().TabItems(2)->SetCaption(cut);
    const QRect tabArea(longTab->Left(), 0, longTab->Width(), 24);
    EXPECT_EQ(paint().copy(tabArea), shot.copy(tabArea));

    // The strip's pictures come from the bundle: a drawn button is not all one colour.
    const QRect list = set->Scroller()->geometry().translated(set->Scroller()->ButtonRect(sbList).topLeft());
    const QColor back = shot.pixelColor(list.topLeft());
    bool drawn = false;
    for (int y = list.top() + 2; y < list.top() + 14; ++y)
        for (int x = list.left() + 2; x < list.left() + 14; ++x) drawn |= shot.pixelColor(x, y) != back;
    EXPECT_TRUE(drawn);
}
