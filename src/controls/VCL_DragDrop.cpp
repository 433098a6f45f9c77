/*
 * Watches one window through an event filter and turns file drags over it into a single callback.
 * The names found on entering decide whether the whole drag is welcome, and noFiles_ carries that
 * answer to the later moves and the drop. The drop then reads its names afresh before OnDropFile
 * is called.
 */
#include "controls/VCL_DragDrop.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

QStringList FilterDroppedFiles(const QStringList &names, const QStringList &filter)
{
    if (filter.isEmpty()) return names;
    QStringList kept;
    for (const QString &name : names) {
        const QString upper = name.toUpper();
        // With the default filter "a.jpg" is kept once, and "a.jpg.bmp" twice because both lines
        // match.
        for (const QString &line : filter)
            if (upper.contains(line.toUpper())) kept << name;
    }
    return kept;
}

TDragDrop::TDragDrop(QObject *parent) : QObject(parent) {}

TDragDrop::~TDragDrop()
{
    revoke();
}

void TDragDrop::AttachDropWindow(QWidget *window)
{
    if (window == window_) return;
    revoke();
    if (!window) return;
    window_ = window;
    // Saved before drops are switched on, so revoke can give the window back its earlier setting.
    windowAcceptedDrops_ = window->acceptDrops();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void TDragDrop::revoke()
{
    // The guarded pointer is null once the window has been destroyed, and then there is nothing to
    // restore.
    if (window_) {
        window_->removeEventFilter(this);
        window_->setAcceptDrops(windowAcceptedDrops_);
    }
    window_ = nullptr;
}

QStringList TDragDrop::GetDroppedFiles(const QMimeData *data) const
{
    QStringList names;
    if (data)
        for (const QUrl &url : data->urls())
            if (url.isLocalFile()) names << url.toLocalFile();
    return FilterDroppedFiles(names, filter_);
}

bool TDragDrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A drag enter is a drag move too; the names are read once, as it enters.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Moves arrive many times during a drag, so they reuse the answer found here.
        if (event->type() == QEvent::DragEnter) {
            fileList_ = GetDroppedFiles(drag->mimeData());
            noFiles_ = fileList_.isEmpty();
        }
        if (noFiles_) {
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // True ends the handling, so the window's own drag handlers do not see the event.
        return true;
    }
    case QEvent::DragLeave:
        event->accept();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (noFiles_) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        fileList_ = GetDroppedFiles(drop->mimeData());
        // Back to the resting state: a later drop is refused until another drag enters with
        // matching files.
        noFiles_ = true;
        if (!fileList_.isEmpty() && OnDropFile)
            OnDropFile(window_->mapToGlobal(drop->position().toPoint()), fileList_);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
