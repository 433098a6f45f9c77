#pragma once
// What every borderless window shares: colours given as TColor numbers, the UI font, the image
// control that holds a window's background, pictures from the resource bundle, and the painting
// of the window skin (caption bar and body in one background image) and of small icon effects.

#include "platform/resources.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMovie;
class QPixmap;

// The point size of painted captions and of the hint window (the size of the main window's lock
// label font).
inline constexpr int CaptionFontSize = 9;

// A TColor number is 0x00BBGGRR: red in the low byte.
QColor TColorToQColor(unsigned tcolor);
unsigned QColorToTColor(const QColor &colour);

// The UI font: the first of the families that is installed, then fontconfig's fallback for each
// glyph. The families default to "맑은 고딕" followed by Korean fonts found on Linux desktops.
QStringList UiFontFamilies();
void SetUiFontFamilies(const QStringList &families);
QFont UiFont(double pointSize = 9, bool bold = false);

// An image control: shows its picture at the top-left in the picture's own size (stretched to the
// control with Stretch), or the frames of an animated picture. Where nothing is drawn the parent
// shows through. It takes no mouse input: presses, moves and double clicks go to its parent, so
// the window that owns the background image handles them.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget *parent = nullptr);
    ~TImage() override;

    const QImage &Picture() const { return picture_; }
    // Replaces the picture (and stops an animation). With AutoSize the control takes its size.
    void SetPicture(const QImage &picture);
    // The picture for drawing on in place; the control repaints.
    QImage &EditPicture();

    // An animated picture, owned by the control and started. Replaces the picture.
    void SetMovie(std::unique_ptr<QMovie> movie);
    QMovie *Movie() const { return movie_.get(); }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitToPicture();

    QImage picture_;
    std::unique_ptr<QMovie> movie_;
    bool autoSize_ = false;
    bool stretch_ = false;
};

// Pictures and text templates of the resource bundle. Each returns false and leaves its target as
// it was when the bundle, the name or a picture of that kind is missing.
// A picture of any kind but TXT (a GIF gives its first frame).
bool LoadResourceImage(resources::Kind kind, std::string_view name, QImage &target);
bool LoadResourceImage(resources::Kind kind, std::string_view name, QPixmap &target);
// Into an image control; a GIF runs its animation there.
bool LoadResourceImage(resources::Kind kind, std::string_view name, TImage *target);
// A TXT template as lines (UTF-8, without their line ends); false for the picture kinds.
bool LoadResourceImage(resources::Kind kind, std::string_view name, std::vector<std::string> &lines);
// A PNG with its alpha channel, for drawing over other pictures.
bool LoadResourcePng(std::string_view name, QImage &png);

// The skin of a borderless window in a picture of width x height: all in the frame colour, the
// program icon "IMAGE_PROGRAM" at (9, 7), the caption in bold UI font at CaptionFontSize, first
// in the shadow colour at (28, 9) then white at (27, 8), and the body from (2, 30) of
// (width - 4) x (height - 32) in the body colour.
void DrawWindowSkin(QImage &image, const QString &caption, int width, const QColor &captionShadow,
                    const QColor &frame, const QColor &body, int height, int captionPointSize = CaptionFontSize);
void DrawWindowSkin(TImage *image, const QString &caption, int width, const QColor &captionShadow,
                    const QColor &frame, const QColor &body, int height);

// Repaints only the caption: (27, 7) of (width - 27) x 16 in the colour, the caption in white
// bold at (27, 8).
void DrawSkinCaption(QImage &image, const QString &caption, int width, const QColor &colour);
void DrawSkinCaption(TImage *image, const QString &caption, int width, const QColor &colour);

// A picture of width x height in the border colour with the rectangle inset by 2 pixels on every
// side in the body colour.
void DrawPanelSkin(QImage &image, int width, int height, const QColor &border, const QColor &body);
void DrawPanelSkin(TImage *image, int width, int height, const QColor &border, const QColor &body);

// Fades a picture towards a grey level: in its top-left width x height, every pixel whose colour
// is not the key colour gets each channel c replaced by ((255 - alpha) * c + alpha * grey) >> 8.
// The result has no alpha channel.
void TintBitmap(int width, int height, int alpha, const QColor &key, int grey, QImage &bitmap);

// Blends source into target: every target pixel whose colour is not the key colour gets each
// channel t replaced by ((255 - alpha) * t + alpha * s) >> 8 with s the source pixel's channel.
// Target pixels outside the source keep their colour. The result has no alpha channel.
void BlendBitmaps(int alpha, const QColor &key, QImage &target, const QImage &source);
