#pragma once
// The one progress window of the program: a borderless, stay-on-top picture with a line of text
// and a bar, shown while a long sequence of web requests runs on the GUI thread.
//
// ShowProgress creates it on first use; later calls update it. A click on it hides it (later
// calls keep updating the hidden window), dragging it moves it. HideProgress frees it.

#include <QPointer>
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

class TFrmProgress : public QWidget {
    Q_OBJECT

public:
    static constexpr int DesignWidth = 227;
    static constexpr int DesignHeight = 87;

    // The picture "IMAGE_PROGRESS" (PNG) of the resource bundle; null when missing.
    static QPixmap LoadBackground();

    // The window takes the picture's size, or the design size when the picture is null.
    explicit TFrmProgress(QWidget *owner, const QPixmap &background = LoadBackground());

    QLabel *ImgBack = nullptr;
    QLabel *LblText = nullptr;
    QProgressBar *ProgressBar = nullptr;

    // Centres the window on its owner, or on the screen when the owner is not shown.
    void CenterOnOwner();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressAt_;    // global position of the press
    QPoint windowAt_;   // window position at the press
};

// Shows Text, or "Text(Position/Total)" when Total > 0, centred in the progress window, and
// then sets the bar to the percentage Position * 100 / Total (rounded half to even, kept within
// 0..100). The window is created, owned by Owner and shown, when there is none.
void ShowProgress(QWidget *Owner, const std::string &Text, int Position, int Total);

// Frees the progress window; nothing when there is none.
void HideProgress();

// The progress window, or nullptr.
TFrmProgress *ProgressWindow();

// The bar's value for a step: Position * 100 / Total rounded half to even, within 0..100.
// Total must be above 0.
int ProgressPercent(int Position, int Total);
