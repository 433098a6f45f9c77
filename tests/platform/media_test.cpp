#include "platform/media.h"

#include <gtest/gtest.h>

#include <QTest>

// The real player on a machine that may have no sound: what it is told is kept, and a file that
// is not there leaves it silent without an error reaching the caller.
TEST(MediaPlayer, LoopAndSourceAreKeptAndAMissingFileStaysSilent)
{
    TMediaPlayer player;
    EXPECT_FALSE(player.Loop());
    player.SetLoop(true);
    EXPECT_TRUE(player.Loop());
    player.SetSource(QStringLiteral("/nonexistent/find.mp3"));
    EXPECT_EQ(player.Source(), QStringLiteral("/nonexistent/find.mp3"));
    player.Play();
    QTRY_VERIFY_WITH_TIMEOUT(!player.Playing(), 5000);
    player.SetLoop(false);
    EXPECT_FALSE(player.Loop());
    player.Stop();
    EXPECT_FALSE(player.Playing());

    // Nothing to play: Play does nothing.
    TMediaPlayer empty;
    empty.Play();
    EXPECT_FALSE(empty.Playing());
}
