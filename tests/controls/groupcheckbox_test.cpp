/*
 * Checks the layout, the item list and the click handling of TCheckGroup. ArrangeButtons computes
 * the places from plain numbers and is tested first with a fixed caption height; the widget test
 * then compares the real boxes with its result. The click tests share one rule: OnClick runs once
 * for a change of a box, and ItemIndex already names that box when it runs.
 */
#include "controls/GroupCheckBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

namespace {

QStringList months()
{
    QStringList items;
    // The field width of 2 pads with a space, so the first item is " 1월" and the box has to keep
    // that leading space.
    for (int m = 1; m <= 12; ++m) items << QStringLiteral("%1월").arg(m, 2);
    return items;
}

// The weekday boxes of a 300 x 40 group, shown.
template <class Group> void weekdays(Group &group)
{
    group.resize(300, 40);
    group.SetColumns(7);
    group.SetItems({"월", "화", "수", "목", "금", "토", "일"});
    group.show();
}

// Refuses changes through the virtual CanModify, while the boxes themselves stay enabled and can
// be clicked and focused.
class ReadOnlyGroup : public TCheckGroup {
public:
    using TCheckGroup::TCheckGroup;
    bool CanModify() const override { return false; }
};

} // namespace

TEST(CheckGroup, ArrangeButtonsFillsRowsBelowTheCaption)
{
    // The places fit this arithmetic for 240 x 80: width (240 - 10) / 6 = 38, height (80 - 12 - 5)
    // / 2 = 31, first box at (8, 13). For 100 x 64 with three rows, 47 / 3 = 15 leaves 2, half of
    // which moves the first row to 14, so the third starts at 14 + 30 = 44.
    const struct {
        QSize group;
        int count, columns, box;
        QRect place;
    } cases[] = {
        {{240, 80}, 12, 6, 0, {8, 13, 38, 31}},
        {{240, 80}, 12, 6, 5, {198, 13, 38, 31}},
        {{240, 80}, 12, 6, 7, {46, 44, 38, 31}},
        {{300, 40}, 7, 7, 6, {254, 13, 41, 23}},
        // a remainder of the height is shared above and below; a short last row
        {{100, 60}, 5, 2, 4, {8, 41, 45, 14}},
        {{100, 64}, 5, 2, 4, {8, 44, 45, 15}},
        {{100, 60}, 1, 1, 0, {8, 13, 90, 43}},
    };
    for (const auto &c : cases) {
        const auto places = ArrangeButtons(c.group, c.count, c.columns, 12);
        ASSERT_EQ(int(places.size()), c.count);
        EXPECT_EQ(places[size_t(c.box)], c.place) << c.group.width() << "x" << c.group.height() << " box " << c.box;
    }
    EXPECT_TRUE(ArrangeButtons({240, 80}, 0, 6, 12).empty());
}

TEST(CheckGroup, BoxesFollowItemsColumnsAndSize)
{
    TCheckGroup group;
    group.resize(240, 80);
    group.SetColumns(6);
    group.SetItems(months());
    group.show();
    ASSERT_EQ(group.ButtonCount(), 12);
    // Uses the height of the group's own font, as the real caption height varies with the
    // platform.
    const auto places = ArrangeButtons({240, 80}, 12, 6, QFontMetrics(group.font()).height());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(group.Button(i)->geometry(), places[size_t(i)]);
        EXPECT_TRUE(group.Button(i)->isVisible());
    }
    EXPECT_EQ(group.Button(0)->text(), QStringLiteral(" 1월"));
    EXPECT_EQ(group.Button(5)->y(), group.Button(0)->y());
    EXPECT_GT(group.Button(6)->y(), group.Button(0)->y());

    // Column counts are kept within 1 to 16.
    for (const auto &[given, kept] : {std::pair{0, 1}, {-3, 1}, {16, 16}, {20, 16}, {7, 7}}) {
        group.SetColumns(given);
        EXPECT_EQ(group.Columns(), kept) << given;
    }
    group.SetColumns(1);
    EXPECT_EQ(group.Button(1)->x(), group.Button(0)->x());
    group.resize(240, 400);
    EXPECT_EQ(group.Button(11)->geometry(),
              ArrangeButtons({240, 400}, 12, 1, QFontMetrics(group.font()).height())[11]);

    // Fewer lines: the index moves to the last one, the extra boxes go.
    group.SetItemIndex(10);
    group.SetItems(months().mid(0, 7));
    EXPECT_EQ(group.ItemIndex(), 6);
    EXPECT_EQ(group.ButtonCount(), 7);
    group.SetItemIndex(30);
    EXPECT_EQ(group.ItemIndex(), 6);
    group.SetItemIndex(-5);
    EXPECT_EQ(group.ItemIndex(), -1);

    group.setEnabled(false);
    EXPECT_FALSE(group.Button(3)->isEnabled());
}

TEST(CheckGroup, ClicksAndCodeSetTheIndexAndFireOnce)
{
    TCheckGroup group;
    weekdays(group);
    std::vector<int> clicks;
    // Records the index as seen inside the handler, which shows that it is set before the call.
    group.OnClick = [&] { clicks.push_back(group.ItemIndex()); };

    // Six pixels from the left edge, at half height, hits the check mark's square.
    QTest::mouseClick(group.Button(3), Qt::LeftButton, {}, QPoint(6, group.Button(3)->height() / 2));
    EXPECT_TRUE(group.GetItemChecked(3));
    EXPECT_EQ(group.ItemIndex(), 3);
    EXPECT_EQ(clicks, std::vector<int>({3}));
    for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_FALSE(group.GetItemChecked(i)) << i;

    // Set by code: the group's click as for a click; no change, no click.
    group.SetItemChecked(5, true);
    group.SetItemChecked(5, true);
    group.SetItemChecked(3, false);
    EXPECT_FALSE(group.GetItemChecked(3));
    // The repeated SetItemChecked(5, true) adds nothing, while unchecking box 3 counts as a change
    // and makes 3 the index again.
    EXPECT_EQ(clicks, std::vector<int>({3, 5, 3}));

    // A box set from within the click changes without a second click.
    group.OnClick = [&] {
        clicks.push_back(group.ItemIndex());
        // Box 0 changes here while the click of box 6 is still running. A nested click would add a
        // second entry to the list, and the index has to stay at 6.
        group.SetItemChecked(0, group.GetItemChecked(6));
    };
    clicks.clear();
    group.SetItemChecked(6, true);
    EXPECT_TRUE(group.GetItemChecked(0));
    EXPECT_EQ(clicks, std::vector<int>({6}));
    EXPECT_EQ(group.ItemIndex(), 6);
}

TEST(CheckGroup, NoToggleWhereTheGroupCannotBeModified)
{
    ReadOnlyGroup group;
    weekdays(group);
    int clicks = 0;
    group.OnClick = [&] { ++clicks; };
    QTest::mouseClick(group.Button(2), Qt::LeftButton, {}, QPoint(6, group.Button(2)->height() / 2));
    // Focus comes first because Space is a key for the focused box. Focusing alone must not move
    // the index either, hence the -1 below.
    group.Button(2)->setFocus();
    QTest::keyClick(group.Button(2), Qt::Key_Space);
    EXPECT_FALSE(group.GetItemChecked(2));
    EXPECT_EQ(group.ItemIndex(), -1);
    EXPECT_EQ(clicks, 0);
}
