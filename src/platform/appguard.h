#pragma once
// The application object of the program: no exception escapes an event handler. One that does
// is shown in a message box titled with the application's title (its display name) and the
// program goes on with the next event.

#include <QApplication>

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
