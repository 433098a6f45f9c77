#pragma once
// A panel that paints its bevels, a background picture (tiled from the inner rectangle's corner,
// or once at the top-left) and its caption.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

class TEzPanel : public QWidget {
    Q_OBJECT

public:
    enum class Bevel { None, Lowered, Raised };

    explicit TEzPanel(QWidget *parent = nullptr);

    Bevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(Bevel bevel);
    Bevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(Bevel bevel);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int width);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);
    // The panel colour: the border frame and the background where no picture is drawn.
    QColor Color() const { return colour_; }
    void SetColor(const QColor &colour);
    QString Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    QColor FontColor() const { return fontColour_; }
    void SetFontColor(const QColor &colour);

    const QImage &ABGBitmap() const { return background_; }
    void SetABGBitmap(const QImage &bitmap);
    bool Tiled() const { return tiled_; }
    void SetTiled(bool on);
    bool DrawBitmap() const { return drawBitmap_; }
    void SetDrawBitmap(bool on);

    // The rectangle inside the bevels and the border.
    QRect InnerRect() const;

    // Called after the panel has painted itself, with its painter.
    std::function<void(QPainter &painter)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Bevel bevelOuter_ = Bevel::Raised;
    Bevel bevelInner_ = Bevel::None;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    QColor colour_;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    QColor fontColour_{Qt::black};
    QImage background_;
    bool tiled_ = true;
    bool drawBitmap_ = true;
};
