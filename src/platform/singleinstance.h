#pragma once
// One running copy per user.
//
// The first copy holds an exclusive lock (flock) on "<name>.lock" in the user's runtime directory;
// the kernel drops the lock when the process ends, however it ends. The first copy also listens
// on the local socket "<name>.sock" beside it for the one request it understands: show the main
// window. A second copy finds the lock taken, sends that request and ends.

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

struct SingleInstanceOptions {
    // Base name of the lock file and of the socket.
    QString name = QStringLiteral("tolvane");
    // Folder of both; empty means SingleInstance::defaultDirectory(). Created (0700) when missing.
    QString directory;
    // How long a second copy waits in all for the running copy to take its request.
    int clientTimeoutMs = 1500;
    // How long the running copy waits for a connected client to send its request.
    int requestTimeoutMs = 2000;
};

class SingleInstance : public QObject {
    Q_OBJECT

public:
    using Options = SingleInstanceOptions;

    enum class Status {
        First,   // this copy holds the lock
        Running, // another copy holds it
        Error,   // the lock file could not be made or locked; see error
    };
    struct Result {
        Status status;
        // For Error the reason; for First a non-empty text means the request channel could not
        // be opened (the lock is held all the same, but second copies cannot reach this one).
        std::string error;
    };

    explicit SingleInstance(Options options = Options(), QObject *parent = nullptr);
    ~SingleInstance() override; // releases the lock and closes the channel

    // Takes the lock when it is free and then opens the request channel, removing a socket file
    // left behind by a copy that crashed. Calling it again while holding the lock returns First.
    Result acquire();

    // For a second copy: asks the running copy to show its main window. True when the running
    // copy confirmed the request within the client time-out; false when it is not listening, too
    // busy to answer or gone.
    bool notifyRunning();

    QString lockPath() const;
    QString serverPath() const;

    // The user's runtime directory; when there is none, a private 0700 folder of this user in
    // /tmp. Empty when neither is usable.
    static QString defaultDirectory();

    // The request a second copy sends and the answer it gets.
    static const QByteArray ShowRequest;
    static const QByteArray ShowAnswer;

signals:
    void showRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    Options options_;
    QString directory_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};
