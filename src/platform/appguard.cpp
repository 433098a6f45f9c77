/*
 * Wraps Qt's event delivery in a catch-all, so a throwing handler ends in an error box instead of
 * unwinding through the event loop.
 */
#include "platform/appguard.h"

#include "platform/dialogs.h"
#include "platform/text.h"

#include <exception>
#include <string>

namespace {

void report(const std::string &message)
{
    MessageBox::show(text::us(QGuiApplication::applicationDisplayName()), message, MessageBox::Icon::Error,
                     MessageBox::Buttons::Ok);
}

} // namespace

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(e.what());
    } catch (...) {
        report("알 수 없는 오류가 발생하였습니다.");
    }
    // Reached only after a caught exception: the caller sees the event as not handled.
    return false;
}
