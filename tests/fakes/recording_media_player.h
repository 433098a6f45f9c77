#pragma once
// A sound player that plays nothing and records what it was asked: for windows under test that
// would otherwise need an audio device.

#include "platform/media.h"

#include <string>
#include <vector>

namespace fakes {

class RecordingMediaPlayer : public MediaPlayer {
public:
    void SetLoop(bool on) override;
    bool Loop() const override { return loop_; }
    void SetSource(const QString &file) override;
    QString Source() const override { return source_; }
    void Play() override;
    void Stop() override;
    bool Playing() const override { return playing_; }
    // As a player that cannot play the sound: silent, and OnError told.
    void Fail(const QString &reason)
    {
        playing_ = false;
        if (OnError) OnError(reason);
    }

    // The calls in order: "loop on", "loop off", "source <file>", "play", "stop".
    std::vector<std::string> Calls;
    // Playing with loop mode on.
    bool Looping() const { return playing_ && loop_; }

private:
    bool loop_ = false;
    bool playing_ = false;
    QString source_;
};

} // namespace fakes
