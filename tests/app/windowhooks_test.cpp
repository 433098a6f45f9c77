// The window hooks of a traced run: openers by name run queued (a modal window keeps the requests
// coming), pictures of what is shown, and the closing of the topmost window.

#include "app/windowhooks.h"

#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace {

TEST(WindowHooks, OpenersRunQueuedByNameAndAModalWindowLetsTheNextRequestRun)
{
    QWidget owner;
    owner.setObjectName("Owner");
    owner.resize(200, 100);
    owner.show();
    QPointer<QDialog> dialog;
    bool dialogReturned = false;
    bool dialogSeenOpen = false;
    bool closed = false;
    int marks = 0;
    WindowOpeners openers;
    openers["dialog"] = [&] {
        QDialog d(&owner);
        dialog = &d;
        d.resize(120, 80);
        d.exec();
        dialogReturned = true;
    };
    // Runs inside the modal window's own loop when it was asked for while the window opened.
    openers["mark"] = [&] {
        ++marks;
        if (!dialog) return;
        dialogSeenOpen = dialog->isVisible() && !dialogReturned;
        closed = CloseTopWindow(&owner); // the topmost window is the modal one
    };

    EXPECT_FALSE(OpenWindowByName(openers, "nothing"));
    EXPECT_FALSE(OpenWindowByName(openers, ""));

    ASSERT_TRUE(OpenWindowByName(openers, "mark"));
    EXPECT_EQ(marks, 0) << "ran within the request";
    ASSERT_TRUE(fakes::runUntil([&] { return marks == 1; }));

    ASSERT_TRUE(OpenWindowByName(openers, "dialog"));
    ASSERT_TRUE(OpenWindowByName(openers, "mark"));
    ASSERT_TRUE(fakes::runUntil([&] { return dialogReturned; }));
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(dialogSeenOpen) << "the second request waited for the modal window to end";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(owner.isVisible());
}

TEST(WindowHooks, CloseTopWindowClosesEveryShownWindowButTheOneKept)
{
    QWidget keep, other, hidden;
    for (QWidget *w : {&keep, &other, &hidden}) w->resize(100, 60);
    keep.show();
    other.show();
    EXPECT_TRUE(CloseTopWindow(&keep));
    EXPECT_TRUE(keep.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(CloseTopWindow(&keep)) << "nothing else was open";
    keep.hide();
}

TEST(WindowHooks, GrabSavesEveryShownWindowUnderItsNameWithUnsafeCharactersReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget one, twin1, twin2, hidden, odd;
    one.setObjectName("TFrmOne");
    twin1.setObjectName("TFrmTwin");
    twin2.setObjectName("TFrmTwin");
    hidden.setObjectName("TFrmHidden");
    odd.setObjectName("../메모 x");
    one.resize(160, 90);
    for (QWidget *w : {&twin1, &twin2, &hidden, &odd}) w->resize(80, 40);
    for (QWidget *w : {&one, &twin1, &twin2, &odd}) w->show();
    ASSERT_TRUE(fakes::runUntil([&] { return one.isVisible() && odd.isVisible(); }));

    const QString stem = dir.filePath("shot");
    const int saved = GrabWindows(stem.toStdString());
    const bool screen = QFile::exists(stem + "-screen.png");
    EXPECT_EQ(saved, 4 + (screen ? 1 : 0));
    const QImage picture(stem + "-TFrmOne.png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), one.size());
    EXPECT_TRUE(QFile::exists(stem + "-TFrmTwin.png"));
    EXPECT_TRUE(QFile::exists(stem + "-TFrmTwin2.png")) << "a second window of the same name overwrote the first";
    EXPECT_FALSE(QFile::exists(stem + "-TFrmHidden.png"));
    EXPECT_TRUE(QFile::exists(stem + "-______x.png")) << QDir(dir.path()).entryList().join(", ").toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), saved) << "nothing outside the stem";

    EXPECT_EQ(GrabWindows(""), 0);
}

} // namespace
