#pragma once
// The sound player: one sound file at a time, played once or looped until stopped.
//
// Windows use the MediaPlayer interface, so tests can hand them a recording player and run
// without an audio device. TMediaPlayer plays through Qt Multimedia. A missing or unreadable
// file, or a machine without sound, leaves the player silent; nothing is reported.

#include <QObject>
#include <QString>

#include <functional>

class QAudioOutput;
class QMediaPlayer;

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // Loop mode: while on, a sound that is played starts again at its end until Stop.
    // Switching it on or off applies to the sound playing now as well.
    virtual void SetLoop(bool on) = 0;
    virtual bool Loop() const = 0;
    // The sound file to play (a local path); an empty path leaves nothing to play. Setting a
    // source stops what is playing.
    virtual void SetSource(const QString &file) = 0;
    virtual QString Source() const = 0;
    // Plays the source from its start (again, when it is playing already).
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Whether a sound was started and has neither been stopped nor come to its end.
    virtual bool Playing() const = 0;
    // Called when a sound cannot be played (no output, no decoder, no file), with the reason; the
    // player stays silent then.
    std::function<void(const QString &reason)> OnError;
};

class TMediaPlayer : public QObject, public MediaPlayer {
    Q_OBJECT

public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    void SetLoop(bool on) override;
    bool Loop() const override { return loop_; }
    void SetSource(const QString &file) override;
    QString Source() const override { return source_; }
    void Play() override;
    void Stop() override;
    bool Playing() const override;

private:
    void load();

    QMediaPlayer *player_;
    QAudioOutput *output_;
    QString source_;
    bool loop_ = false;
};
