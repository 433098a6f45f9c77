#include "platform/media.h"

#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int SoundMs = 300;

// A short tone as a PCM wave file (8 kHz, mono, 16 bits).
bool writeTone(const QString &path, int ms)
{
    constexpr int Rate = 8000;
    const int samples = Rate * ms / 1000;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 data = static_cast<quint32>(samples) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(Rate) << quint32(Rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / Rate));
    return out.status() == QDataStream::Ok;
}

// The engine under the player, to see where in the sound it is.
QMediaPlayer *engine(TMediaPlayer &player)
{
    return player.findChild<QMediaPlayer *>();
}

} // namespace

// A file that is not there leaves the player silent without an error reaching the caller, loop
// mode or not, as often as it is played; once the file is there it plays. Nothing to play plays
// nothing.
TEST(MediaPlayer, AMissingFileStaysSilentUntilItIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("find.wav"));
    TMediaPlayer player;
    player.SetLoop(true);
    player.SetSource(file);
    EXPECT_EQ(player.Source(), file);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        player.Play();
        ASSERT_TRUE(fakes::waitUntil([&] { return !player.Playing(); }, "the player giving the missing file up"));
        fakes::runPending();
        EXPECT_FALSE(player.Playing()) << "loop mode does not start a missing file again";
    }

    ASSERT_TRUE(writeTone(file, SoundMs));
    player.Play();
    EXPECT_TRUE(fakes::waitUntil([&] { return player.Playing() && engine(player)->position() > 0; },
                                 "the sound that is there now"));
    player.Stop();
    EXPECT_FALSE(player.Playing());

    TMediaPlayer empty;
    empty.Play();
    EXPECT_FALSE(empty.Playing());
}

class MediaPlayerSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(writeTone(file_, SoundMs));
        player_.SetSource(file_);
    }
    // Starts the sound and waits until it is heard (the engine has begun to move through it).
    void startPlaying()
    {
        player_.Play();
        ASSERT_TRUE(fakes::waitUntil([&] { return player_.Playing() && engine(player_)->position() > 0; },
                                     "the sound to be playing"));
    }
    // Waits until the engine came to the end of the sound and began it again.
    ::testing::AssertionResult startsAgain()
    {
        qint64 furthest = 0;
        return fakes::waitUntil(
            [&] {
                const qint64 at = engine(player_)->position();
                if (at < furthest && player_.Playing())
                    return true;
                furthest = std::max(furthest, at);
                return false;
            },
            "the sound to begin again", 10 * SoundMs + 5000);
    }

    QTemporaryDir dir_;
    QString file_ = dir_.filePath(QStringLiteral("find.wav"));
    TMediaPlayer player_;
};

TEST_F(MediaPlayerSound, PlayedOnceItComesToItsEnd)
{
    startPlaying();
    ASSERT_TRUE(fakes::waitUntil([&] { return !player_.Playing(); }, "the end of the sound", 10 * SoundMs + 5000));
}

TEST_F(MediaPlayerSound, LoopedItGoesOnAcrossItsEndUntilStopped)
{
    player_.SetLoop(true);
    startPlaying();
    ASSERT_TRUE(startsAgain());
    ASSERT_TRUE(startsAgain()) << "a second time";
    EXPECT_TRUE(player_.Playing());

    player_.Stop();
    EXPECT_FALSE(player_.Playing());
    fakes::runPending();
    EXPECT_FALSE(player_.Playing());
    EXPECT_EQ(engine(player_)->playbackState(), QMediaPlayer::StoppedState);
}

TEST_F(MediaPlayerSound, LoopSwitchedOffWhilePlayingEndsAtTheEnd)
{
    player_.SetLoop(true);
    startPlaying();
    ASSERT_TRUE(startsAgain());
    player_.SetLoop(false);
    ASSERT_TRUE(fakes::waitUntil([&] { return !player_.Playing(); }, "the end of the sound", 10 * SoundMs + 5000));
}

TEST_F(MediaPlayerSound, PlayWhilePlayingStartsFromTheBeginning)
{
    startPlaying();
    ASSERT_TRUE(fakes::waitUntil([&] { return engine(player_)->position() >= SoundMs / 2 || !player_.Playing(); },
                                 "the middle of the sound"));
    ASSERT_TRUE(player_.Playing());
    player_.Play();
    EXPECT_TRUE(player_.Playing());
    EXPECT_LT(engine(player_)->position(), SoundMs / 2);
}
