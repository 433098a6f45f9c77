#include "platform/media.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

TMediaPlayer::TMediaPlayer(QObject *parent)
    : QObject(parent), player_(new QMediaPlayer(this)), output_(new QAudioOutput(this))
{
    player_->setAudioOutput(output_);
    // Errors (no such file, no decoder, no device) leave the player silent.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &reason) {
        player_->stop();
        if (OnError) OnError(reason);
    });
}

TMediaPlayer::~TMediaPlayer()
{
    player_->stop();
}

void TMediaPlayer::SetLoop(bool on)
{
    loop_ = on;
    player_->setLoops(on ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

void TMediaPlayer::SetSource(const QString &file)
{
    player_->stop();
    source_ = file;
    load();
}

void TMediaPlayer::load()
{
    player_->setSource(source_.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(source_).absoluteFilePath()));
}

void TMediaPlayer::Play()
{
    if (source_.isEmpty())
        return;
    // After an error the engine keeps it and would report playing in silence without a new error:
    // the file is loaded afresh, so one that is there now plays and one still missing fails again.
    if (player_->error() != QMediaPlayer::NoError) {
        player_->setSource(QUrl());
        load();
    }
    if (player_->playbackState() != QMediaPlayer::StoppedState)
        player_->setPosition(0);
    player_->play();
}

void TMediaPlayer::Stop()
{
    player_->stop();
}

bool TMediaPlayer::Playing() const
{
    return player_->playbackState() == QMediaPlayer::PlayingState;
}
