#pragma once
// A status bar of panels side by side, each a label of its own width.

#include <QStatusBar>
#include <QString>

#include <string_view>
#include <vector>

class QLabel;

class TStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget *parent = nullptr, int panels = 1);

    int PanelCount() const { return int(panels_.size()); }
    void SetPanelCount(int count);
    // Null outside 0 .. PanelCount() - 1.
    QLabel *Panel(int index) const;

    QString PanelText(int index) const;
    void SetPanelText(int index, const QString &text);
    int PanelWidth(int index) const;
    void SetPanelWidth(int index, int width);

private:
    std::vector<QLabel *> panels_;
};

// Sets the panel's text and makes the panel as wide as the text followed by "00".
void SetStatusText(TStatusBar *statusBar, int index, const QString &text);
void SetStatusText(TStatusBar *statusBar, int index, std::string_view utf8);
inline void SetStatusText(TStatusBar *statusBar, int index, const char *utf8)
{
    SetStatusText(statusBar, index, std::string_view(utf8));
}
