#pragma once
// A button drawn entirely from state pictures: normal, mouse over, pressed, latched down and
// disabled, with an optional mask for irregular shapes and an optional anti-aliased caption.
//
// Which picture shows:
//   disabled                       -> ADisabledBitmap
//   pressed with the mouse over it -> ADownBitmap
//   mouse over it, or pressed with the mouse outside -> AUpBitmap
//   otherwise                      -> AFlatBitmap
// then, while Down is set and an ADownedBitmap exists, that one. A state without a picture shows
// AFlatBitmap; without that nothing is drawn. Where nothing is drawn the parent shows through.
//
// A press on the button, then a release over it clicks; releasing elsewhere does not. With
// UseMask only the white pixels of the mask belong to the button.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;

class TEzBtn : public QWidget {
    Q_OBJECT

public:
    enum class State { Flat, Up, Down, Downed, Disabled };

    explicit TEzBtn(QWidget *parent = nullptr);

    // State pictures. Setting the normal picture with AutoSize sizes the button to it.
    const QImage &AFlatBitmap() const { return flat_; }
    void SetAFlatBitmap(const QImage &bitmap);
    const QImage &AUpBitmap() const { return up_; }
    void SetAUpBitmap(const QImage &bitmap);
    const QImage &ADownBitmap() const { return down_; }
    void SetADownBitmap(const QImage &bitmap);
    const QImage &ADownedBitmap() const { return downed_; }
    void SetADownedBitmap(const QImage &bitmap);
    const QImage &ADisabledBitmap() const { return disabled_; }
    void SetADisabledBitmap(const QImage &bitmap);
    // The mask, kept monochrome: exactly white pixels belong to the button. An empty mask turns
    // UseMask and TransparentPaint off.
    const QImage &AMaskBitmap() const { return mask_; }
    void SetAMaskBitmap(const QImage &bitmap);

    bool DrawBorder() const { return drawBorder_; }
    void SetDrawBorder(bool on);
    // Both only take effect while a mask is present.
    bool UseMask() const { return useMask_; }
    void SetUseMask(bool on);
    bool TransparentPaint() const { return transparentPaint_; }
    void SetTransparentPaint(bool on);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Center() const { return center_; }
    void SetCenter(bool on);
    bool Down() const { return latched_; }
    void SetDown(bool on);

    int TextXOffset() const { return textX_; }
    void SetTextXOffset(int offset);
    int TextYOffset() const { return textY_; }
    void SetTextYOffset(int offset);
    QColor TextDisabledColor() const { return textDisabled_; }
    void SetTextDisabledColor(const QColor &colour);
    QColor TextUpColor() const { return textUp_; }
    void SetTextUpColor(const QColor &colour);
    // The caption's colour in the normal state.
    QColor FontColor() const { return fontColour_; }
    void SetFontColor(const QColor &colour);
    bool DrawCaption() const { return drawCaption_; }
    void SetDrawCaption(bool on);
    bool DrawShortCut() const { return drawShortCut_; }
    void SetDrawShortCut(bool on);
    int ShortCutXOffset() const { return shortCutX_; }
    void SetShortCutXOffset(int offset);
    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    // The action whose shortcut DrawShortCut shows; clicking triggers it when there is no OnClick.
    QAction *Action() const { return action_; }
    void SetAction(QAction *action);

    // Kept for the windows; no behaviour of their own.
    bool Cancel = false;
    bool Default = false;

    bool Pressed() const { return pressed_; }
    bool MouseOver() const { return mouseOver_; }
    State CurrentState() const;
    // The picture shown now, after the fallbacks (null when there is none).
    const QImage &ShownBitmap() const;

    // Whether a point of the button's own coordinates belongs to it.
    bool HitTest(int x, int y) const;

    // Clicks the button: OnClick, else the action; then clicked().
    void Click();
    std::function<void()> OnClick;

    // The caption blend: every pixel (x, y) of the image takes the caption colour with the weight
    // of the set pixels in the 4 x 4 block (4x .. 4x+3, 4y .. 4y+3) of the mask (non-black pixels
    // are set): a = count * 255 / 16, channel = ((255 - a) * old + a * colour) / 256.
    static void BlendCaption(QImage &image, const QImage &mask4x, const QColor &colour);
    // The shown picture with the caption drawn into it as the button paints it.
    QImage RenderCaption(const QImage &bitmap) const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QImage &imageOf(State state) const;
    QPoint offsets(const QImage &bitmap) const;
    void repaintIfShown(State state);
    void drawBorder3D(QPainter &p, bool sunken) const;

    QImage flat_, up_, down_, downed_, disabled_, mask_;
    bool drawBorder_ = false;
    bool useMask_ = false;
    bool transparentPaint_ = false;
    bool autoSize_ = true;
    bool center_ = false;
    bool latched_ = false;
    int textX_ = 0, textY_ = 0;
    QColor textDisabled_{0x80, 0x80, 0x80};
    QColor textUp_{Qt::white};
    QColor fontColour_{Qt::black};
    bool drawCaption_ = false;
    bool drawShortCut_ = false;
    int shortCutX_ = 0;
    QString caption_;
    QAction *action_ = nullptr;

    bool pressed_ = false;
    bool mouseOver_ = false;
};
