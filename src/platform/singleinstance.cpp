#include "platform/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QByteArray SingleInstance::ShowRequest = QByteArrayLiteral("SHOW_MAIN\n");
const QByteArray SingleInstance::ShowAnswer = QByteArrayLiteral("OK\n");

namespace {

std::string describe(const QString &path, int err)
{
    return path.toStdString() + " (" + std::strerror(err) + ")";
}

// A folder that only this user can enter: created 0700 when missing; an existing one must be a
// real folder (not a link) owned by this user, and is made 0700.
bool ensurePrivateDirectory(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) return false;
    return true;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

SingleInstance::SingleInstance(Options options, QObject *parent) : QObject(parent), options_(std::move(options))
{
    directory_ = options_.directory.isEmpty() ? defaultDirectory() : options_.directory;
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
    // The lock file itself stays: removing it could let a starting copy lock a file that is
    // already unlinked while a third copy creates and locks a new one.
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultDirectory()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    const QString fallback = QStringLiteral("/tmp/mirellon-%1").arg(::geteuid());
    return ensurePrivateDirectory(fallback) ? fallback : QString();
}

QString SingleInstance::lockPath() const
{
    return directory_.isEmpty() ? QString() : directory_ + QLatin1Char('/') + options_.name + QStringLiteral(".lock");
}

QString SingleInstance::serverPath() const
{
    return directory_.isEmpty() ? QString() : directory_ + QLatin1Char('/') + options_.name + QStringLiteral(".sock");
}

SingleInstance::Result SingleInstance::acquire()
{
    if (lockFd_ >= 0) return {Status::First, {}};
    if (directory_.isEmpty()) return {Status::Error, "잠금 파일을 둘 폴더가 없습니다."};
    if (!QDir(directory_).exists() && !ensurePrivateDirectory(directory_))
        return {Status::Error, "잠금 파일 폴더를 만들 수 없습니다: " + describe(directory_, errno)};

    const QString path = lockPath();
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {Status::Error, "잠금 파일을 만들 수 없습니다: " + describe(path, errno)};

    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return {Status::Running, {}};
        return {Status::Error, "잠금 파일을 잠글 수 없습니다: " + describe(path, err)};
    }
    lockFd_ = fd;

    // Holding the lock means no other copy listens here: a socket file left now is stale.
    QLocalServer::removeServer(serverPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverPath())) {
        const std::string error = "요청 채널을 열 수 없습니다: " + serverPath().toStdString() + " (" +
                                  server_->errorString().toStdString() + ")";
        server_.reset();
        qWarning("%s", error.c_str());
        return {Status::First, error};
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return {Status::First, {}};
}

void SingleInstance::acceptConnections()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket *socket = server_->nextPendingConnection();
        // Nothing longer than the request is ever buffered.
        socket->setReadBufferSize(ShowRequest.size() + 1);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(options_.requestTimeoutMs, socket, [socket] { socket->abort(); });
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    const QByteArray received = socket->peek(ShowRequest.size() + 1);
    if (received.size() < ShowRequest.size() && ShowRequest.startsWith(received)) return; // wait for the rest
    if (received != ShowRequest) {
        socket->abort();
        return;
    }
    socket->read(ShowRequest.size());
    // The receiver may run a nested event loop in which the client goes away and the socket
    // is deleted.
    const QPointer<QLocalSocket> guard(socket);
    emit showRequested();
    if (!guard || socket->state() != QLocalSocket::ConnectedState) return;
    socket->write(ShowAnswer);
    socket->disconnectFromServer();
}

bool SingleInstance::notifyRunning()
{
    const QString path = serverPath();
    if (path.isEmpty()) return false;
    const QDeadlineTimer deadline(options_.clientTimeoutMs);
    QLocalSocket socket;
    // The running copy may hold the lock but not listen yet: keep trying until the time-out.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(remainingMs(deadline))) break;
        socket.abort();
        if (deadline.hasExpired()) return false;
        QThread::msleep(std::min(50, remainingMs(deadline)));
    }
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(remainingMs(deadline))) return false;
    QByteArray answer;
    while (answer.size() < ShowAnswer.size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remainingMs(deadline))) break;
        answer += socket.read(ShowAnswer.size() - answer.size());
    }
    socket.abort();
    return answer == ShowAnswer;
}
