#pragma once
// The splash window shown while the program starts: the picture "IMAGE_HELLO" appears over the
// desktop under it through a transition chosen at random.

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <random>

// Paints a transition from a background picture to the foreground picture. One transition runs on
// the calling thread (Execute) and reports its progress 0..100; 100 means it is complete.
class TPicShow : public QWidget {
    Q_OBJECT

public:
    // Our own transitions, numbered from 1.
    enum Style {
        Fade = 1,
        WipeHorizontal,
        WipeVertical,
        CircleOut,
        BlindsHorizontal,
        BlindsVertical,
        Checker,
        Diagonal,
        SplitCentre,
        StyleCount = SplitCentre
    };

    explicit TPicShow(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    void setBackground(const QImage &background);
    const QImage &picture() const { return picture_; }

    int Style = Fade;
    bool Reverse = false;
    int Delay = 30; // milliseconds between two frames
    int Step = 6;   // progress added per frame
    int WaitedMs = 0; // the pauses between the frames of the last transition, together

    int progress() const { return progress_; }
    bool busy() const { return busy_; }

    // Runs one transition to its end, painting every frame at once.
    void Execute();
    // Ends a running transition at its next frame.
    void Stop() { stopRequested_ = true; }

    // Called after every frame with the progress.
    std::function<void(TPicShow *, int)> OnProgress;
    std::function<void(TPicShow *)> OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage picture_;
    QImage background_;
    int progress_ = 0;
    bool busy_ = false;
    bool stopRequested_ = false;
};

class TSplashForm : public QWidget {
    Q_OBJECT

public:
    explicit TSplashForm(QWidget *parent = nullptr);

    QLabel *ImgBack;
    TPicShow *PicShow;
    QTimer *Timer;
    int TimerTag = 1; // further transitions after the first

    // Sizes the window to the picture, centres it on the screen and takes the screen under it as the
    // background of the transition. A screen that cannot be captured gives a plain fade.
    void Prepare(const QImage &picture);

    // How the splash pauses between transitions; tests replace it.
    std::function<void(int ms)> Sleep;

    void PicShowClick();
    void PicShowProgress(int progress);
    void TimerTimer();

    int randomStyle();

private:
    std::mt19937 random_;
};

// Creates the splash window, shows it, runs one transition and returns it; the caller frees it.
TSplashForm *ShowSplash();
