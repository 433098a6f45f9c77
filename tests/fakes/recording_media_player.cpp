/*
 * Each call is appended to Calls and updates the small state that the queries read; no sound is
 * made.
 */
#include "fakes/recording_media_player.h"

namespace fakes {

void RecordingMediaPlayer::SetLoop(bool on)
{
    loop_ = on;
    Calls.push_back(on ? "loop on" : "loop off");
}

void RecordingMediaPlayer::SetSource(const QString &file)
{
    playing_ = false;
    source_ = file;
    Calls.push_back("source " + file.toStdString());
}

void RecordingMediaPlayer::Play()
{
    // Without a source the call is recorded but does not count as playing.
    playing_ = !source_.isEmpty();
    Calls.push_back("play");
}

void RecordingMediaPlayer::Stop()
{
    playing_ = false;
    Calls.push_back("stop");
}

} // namespace fakes
