#pragma once
// The borderless skinned window every form of the program builds on:
// - ImgBack, an image control filling the window, holds the skin (DrawWindowSkin) and is
//   repainted at every size change with the window title as caption;
// - a left press on ImgBack moves the window (the window system's own move);
// - Esc closes the window (as "cancel" when it runs modally);
// - close, minimise and maximise are bitmap buttons 21, 47 and 34 pixels from the right edge.
// A form puts its controls over ImgBack as children of the window.

#include <QColor>
#include <QDialog>

class QMouseEvent;
class TEzBtn;
class TImage;

class TSkinForm : public QDialog {
    Q_OBJECT

public:
    enum SkinButton { CloseButton = 1, MinimizeButton = 2, MaximizeButton = 4 };

    explicit TSkinForm(QWidget *parent = nullptr);

    TImage *ImgBack;
    TEzBtn *BtnClose = nullptr;
    TEzBtn *BtnMini = nullptr;
    TEzBtn *BtnResize = nullptr;

    // The skin's colours; the skin is painted now and at every size or title change.
    void SetSkin(const QColor &captionShadow, const QColor &frame, const QColor &body);
    void RepaintSkin();
    // Creates the chosen window buttons with their pictures and hints ("닫기", "최소화", "최대화").
    void AddSkinButtons(int buttons);
    void PlaceSkinButtons();
    // Maximises the window or gives it back its normal size; BtnResize (when there is one) then offers
    // the other way: "IMAGE_NORMAL" with the hint "원래 화면크기로" while maximised, "IMAGE_MAXMIZE"
    // with "최대화" otherwise.
    void ToggleMaximised();

    // Whether Esc closes the window (on by default).
    bool EscCloses = true;
    // Distances of the buttons' left edges from the window's right edge, and their top.
    static constexpr int CloseButtonRight = 21;
    static constexpr int MinimizeButtonRight = 47;
    static constexpr int MaximizeButtonRight = 34;
    static constexpr int ButtonTop = 9;

protected:
    // A left press on ImgBack; the default moves the window.
    virtual void ImgBackMouseDown(QMouseEvent *event);
    // Starts the window system's move of the window; false where the platform cannot.
    bool StartWindowMove();

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool skinned_ = false;
    QColor shadow_, frame_, body_;
};
