/*
 * Checks the SMS help dialog: what closing it does to the settings and the browser, and how its
 * window looks. The first test plays several modal sessions against one TDataStore and one
 * settings file, so each session starts from what the previous one left. An injected opener
 * records the address and title word instead of showing a page.
 */
#include "sms/infosms.h"

#include "controls/EzBtn.h"
#include "core/data.h"
#include "fakes/file_bytes.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using fakes::child;
using fakes::fileBytes;

namespace {

struct Opened {
    std::string url, titleWord;
};

// The timer must be queued before ShowInfoSMS, which blocks in a modal event loop; the shot fires
// inside that loop and finds the form. play has to close the form, or the call does not return.
void runHelp(TDataStore &store, std::vector<Opened> &opened, const std::function<void(TFrmInfoSMS &)> &play)
{
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TFrmInfoSMS *>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "the help is not shown";
            return;
        }
        play(*form);
    });
    ShowInfoSMS(nullptr, store, [&](QWidget *, const std::string &url, const std::string &word) {
        opened.push_back({url, word});
    });
}

} // namespace

TEST(InfoSms, OkStoresTheChoiceAndOpensTheCalendarOtherClosesChangeNothing)
{
    TempHome home;
    ASSERT_TRUE(home.ok());
    const std::string before = "[Environment]\r\nAlarmSound=1\r\n";
    ASSERT_TRUE(fakes::writeBytes(home.file(SettingsFile), before));
    TDataStore store;
    store.Install.HostOverrides = {{"GoogleContacts", "http://127.0.0.1:5000"}};
    std::vector<Opened> opened;

    runHelp(store, opened, [](TFrmInfoSMS &f) { f.BtnClose->Click(); });
    runHelp(store, opened, [](TFrmInfoSMS &f) {
        child<QCheckBox>(f, "ChkShow")->setChecked(true);
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    // Comparing raw bytes also catches a rewrite that keeps the same values but alters the layout.
    EXPECT_EQ(fileBytes(home.file(SettingsFile)), before);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(store.Settings.AlarmInfo);

    runHelp(store, opened, [](TFrmInfoSMS &f) {
        child<QCheckBox>(f, "ChkShow")->setChecked(true);
        child<QPushButton>(f, "BtnOk")->click();
    });
    EXPECT_TRUE(store.Settings.AlarmInfo);
    // The "?" default tells a missing key from a stored "0".
    EXPECT_EQ(IniFile(SettingsFile).readString("Environment", "AlarmInfo", "?"), "1");
    EXPECT_EQ(IniFile(SettingsFile).readString("Environment", "AlarmSound", "?"), "1");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "http://127.0.0.1:5000/calendar/render?tab=mc#m");
    EXPECT_EQ(opened[0].titleWord, "캘린더");

    // The box is left untouched although AlarmInfo is still true from the previous session, so the
    // expected 0 shows that the form opens unticked.
    runHelp(store, opened, [](TFrmInfoSMS &f) { child<QPushButton>(f, "BtnOk")->click(); });
    EXPECT_FALSE(store.Settings.AlarmInfo);
    EXPECT_EQ(IniFile(SettingsFile).readString("Environment", "AlarmInfo", "?"), "0");
    EXPECT_EQ(opened.size(), 2u);
}

TEST(InfoSms, IsAFixedTopWindowWithTheHelpPicture)
{
    TDataStore store;
    TFrmInfoSMS form(store);
    EXPECT_EQ(form.size(), QSize(945, 475));
    EXPECT_EQ(form.windowTitle(), "문자 설정 방법");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    auto *check = child<QCheckBox>(form, "ChkShow");
    EXPECT_EQ(check->text(), "다음에 안보이기");
    // Integer halves are 472 and 237, so the box must start in the lower right quarter.
    EXPECT_GT(check->geometry().left(), 945 / 2);
    EXPECT_GT(check->geometry().top(), 475 / 2);
}
