#pragma once
// What the alert popup (TFrmPopup) and the information popup (TFrmHi) share: the borderless,
// stay-on-top skinned window of 300 x 168 with its close button, the OK button and the body panel
// with the message label and the cheering picture; the lines of the message laid out one under
// the other; the slide-in from the top; the keys Enter and Esc; and the close, which tells the
// window to notify (WM_POPUP_CLOSED with the popup's slot) and frees the popup.
//
// Every text is shown as plain text.

#include "controls/SkinForm.h"
#include "platform/messages.h"

#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class TEzPanel;
class TImage;

// A label that writes its text twice: one pixel right and down in the shadow colour, then in its
// own colour (the palette's window text).
class TShadowLabel : public QLabel {
    Q_OBJECT

public:
    explicit TShadowLabel(QWidget *parent = nullptr);

    QColor ShadowColor() const { return shadow_; }
    void SetShadowColor(const QColor &colour);
    QColor FontColor() const;
    void SetFontColor(const QColor &colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor shadow_{Qt::darkBlue};
};

// A line of a popup that opens a page: while the mouse is over it, it is underlined, coloured
// RGB(254, 104, 61) and shows the hand cursor; a click opens Target.
class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    static inline const QColor HoverColor{254, 104, 61};

    TLinkLabel(const QString &text, const QString &target, QWidget *parent = nullptr);

    QString Target;
    std::function<void(const QString &target)> OnClick;

    bool Hovered() const { return hovered_; }
    void Click();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovered(bool on);

    QColor normalColour_;
    bool hovered_ = false;
    bool pressed_ = false;
};

class TPopupForm : public TSkinForm {
    Q_OBJECT

public:
    static constexpr int DesignWidth = 300;
    static constexpr int DesignHeight = 168;
    static constexpr int PanelWidth = 280;    // PnlMain at design size
    static constexpr int PanelHeight = 82;
    static constexpr int WidePadding = 68;    // window width = label width + this beyond PanelWidth
    static constexpr int LineHeight = 20;
    static constexpr int SlideMs = 200;
    static constexpr unsigned FormColor = 15921906;
    static constexpr unsigned FrameColor = 5615907;
    static inline const QColor CaptionShadow{255, 204, 3};

    explicit TPopupForm(QWidget *parent = nullptr);
    ~TPopupForm() override;

    QPushButton *BtnOk;
    TEzPanel *PnlMain;
    TShadowLabel *LblMent;
    TImage *ImgNotify;

    // The window to notify when the popup closes, and the popup's slot.
    void SetNotify(messages::WindowHandle window, int slot);
    messages::WindowHandle NotifyWindow() const { return notify_; }
    int Slot() const { return slot_; }

    // The labels of the lines after the first, in order (LblMent shows the first).
    const std::vector<QLabel *> &LineLabels() const { return lineLabels_; }

    // Shows the popup with its top-left corner at target, sliding in from the top over
    // slideMs milliseconds (0: at once).
    void SlideIn(const QPoint &target, int slideMs = SlideMs);
    QPoint Target() const { return target_; }
    // The running slide, or null.
    QVariantAnimation *SlideAnimation() const { return slide_; }

    // Closes the popup the way its close button does (the same as Esc).
    void ClosePopup();
    // Enter: clicks BtnOk.
    void ClickOk();
    // True from the moment the popup starts closing.
    bool Closed() const { return closed_; }

    // The sound looped while this popup is open; empty: none.
    std::string Sound;

protected:
    // Lays the lines out (see the implementation) and sizes the window.
    void FillLines(const std::vector<std::string> &lines);
    // The text of a line as shown, and the label of a line after the first.
    virtual QString ShownText(const std::string &line) const = 0;
    virtual QLabel *MakeLineLabel(const std::string &line) = 0;
    // The shadowed label of a heading line, in LblMent's font and colours.
    TShadowLabel *MakeHeadingLabel(const QString &text);
    // Called when the popup starts closing, before the window is notified.
    virtual void Closing() {}

    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void placeControls();
    void stopSlide();

    messages::WindowHandle notify_;
    int slot_ = -1;
    bool closed_ = false;
    QPoint target_;
    QPointer<QVariantAnimation> slide_;
    std::vector<QLabel *> lineLabels_;
};
