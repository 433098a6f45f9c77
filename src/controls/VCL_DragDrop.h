#pragma once
// Lets a window take files dropped on it from a file manager. Only local files count; of those,
// the names that contain a line of FilterEXT (in any case, anywhere in the name) are kept. A drag
// without such files shows the no-drop cursor; a drop with some calls OnDropFile once with the
// screen point and the names in drop order. A drop is always taken as a copy, so the source never
// moves or deletes the files.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;

// The names kept from dropped local file names: with an empty filter every name; otherwise each
// name once for every filter line it contains (upper case, anywhere in the name), in order.
QStringList FilterDroppedFiles(const QStringList &names, const QStringList &filter);

class TDragDrop : public QObject {
    Q_OBJECT

public:
    explicit TDragDrop(QObject *parent = nullptr);
    ~TDragDrop() override;

    // ".JPG" and ".BMP" at creation.
    const QStringList &FilterEXT() const { return filter_; }
    void SetFilterEXT(const QStringList &filter) { filter_ = filter; }

    // Takes drops on this window from now on (in place of the window taken before); nullptr
    // takes none.
    void AttachDropWindow(QWidget *window);
    QWidget *DropWindow() const { return window_; }

    // The local files of dragged data that pass the filter (FileList).
    QStringList GetDroppedFiles(const QMimeData *data) const;

    std::function<void(const QPoint &dfPoint, const QStringList &dfFiles)> OnDropFile;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void revoke();

    QStringList filter_{QStringLiteral(".JPG"), QStringLiteral(".BMP")};
    QPointer<QWidget> window_;
    bool windowAcceptedDrops_ = false;
    QStringList fileList_;
    bool noFiles_ = true;
};
