#pragma once
// A numeric edit (digits and ".") with text alignment, its own colour and font while focused and
// while not, optional Enter-as-Tab, and an optional multi-line form with word wrap.
//
// The edit is a frame around one editor: a line edit, or a plain text edit while MultiLine is on;
// switching MultiLine builds the other editor with the same text, colours and fonts. Keys, pastes
// and drops that would put anything else into the text are refused.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

class TAlignEdit : public QWidget {
    Q_OBJECT

public:
    explicit TAlignEdit(QWidget *parent = nullptr);

    // Qt::AlignLeft (the default), Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment alignment);
    // The background while focused (shown at once only while focused) and while not (shown at
    // once). Both default to the window colour.
    QColor ColorOnFocus() const { return colorOnFocus_; }
    void SetColorOnFocus(const QColor &colour);
    QColor ColorOnNoFocus() const { return colorOnNoFocus_; }
    void SetColorOnNoFocus(const QColor &colour);
    QFont FontOnFocus() const { return fontOnFocus_; }
    void SetFontOnFocus(const QFont &font);
    QFont FontOnNoFocus() const { return fontOnNoFocus_; }
    void SetFontOnNoFocus(const QFont &font);
    // Enter moves the focus to the next control; turning it on turns MultiLine off.
    bool ExitOnReturn() const { return exitOnReturn_; }
    void SetExitOnReturn(bool on);
    // Line breaks are accepted. Turning it on turns ExitOnReturn off; turning it off removes the
    // line breaks from the text and turns WordWrap off.
    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool on);
    // Long lines wrap; turns MultiLine on.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    // Entering the edit selects its text (unless the left mouse button is down). On by default.
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool on) { autoSelect_ = on; }

    QString Text() const;
    void SetText(const QString &text);

    // The editor in use: exactly one of them is set.
    QLineEdit *LineEditor() const { return line_; }
    QPlainTextEdit *TextEditor() const { return multi_; }

    std::function<void()> OnChange;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RecreateWnd();
    void applyLook(bool focused);
    QWidget *editor() const;

    Qt::Alignment alignment_ = Qt::AlignLeft;
    QColor colorOnFocus_, colorOnNoFocus_;
    QFont fontOnFocus_, fontOnNoFocus_;
    bool exitOnReturn_ = false;
    bool multiLine_ = false;
    bool wordWrap_ = false;
    bool autoSelect_ = true;
    bool focused_ = false;
    QLineEdit *line_ = nullptr;
    QPlainTextEdit *multi_ = nullptr;
};
