// Serves the fakes of the main road on this machine (fakes/road_fakes.h), with the Google contacts
// of the address book and the Daum geo API, and prepares a home folder whose settings point the
// program at them, for trying the program by hand, for scripts/gallery.sh and scripts/bench-e2e.sh:
//
//     mirellon_serve_fakes HOME     (then: MIRELLON_HOME=HOME build/tolvane)
//
// "ready" is printed once the servers listen and the home folder is written, after a line
// "user press: N ms" (how long the consent pages wait before they press their own buttons); the
// fakes serve until the process gets SIGINT or SIGTERM.

#include "fakes/fake_signin_pages.h"
#include "fakes/road_fakes.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 2;
    }
    // The signals that end the serving are taken by sigwait below, not by their handlers.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    QCoreApplication app(argc, argv);
    const QString home = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(home)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    RoadFakes fakes;
    if (!fakes.writeHome(home)) {
        std::fprintf(stderr, "cannot write the settings into %s\n", argv[1]);
        return 1;
    }
    std::printf("user press: %d ms\nready\n", FakeUserPressMs);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
