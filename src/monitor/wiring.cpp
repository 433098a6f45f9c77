#include "monitor/wiring.h"

#include "monitor/main.h"
#include "online/daumops.h"
#include "online/navigate.h"

#include <QObject>

namespace {

constexpr const char *OpsHolderName = "DaumCafeOps";

// Keeps the operations as a child of the window, so that they are deleted with it (after the
// window's own destructor has stopped every reading).
class OpsHolder : public QObject {
public:
    OpsHolder(QObject *window, TNavigateClient &client) : QObject(window), Ops(client)
    {
        setObjectName(QString::fromLatin1(OpsHolderName));
    }
    TDaumCafeOps Ops;
};

} // namespace

TDaumCafeOps &ConnectDaumClient(TFrmMain &window, TNavigateClient &client)
{
    // The old operations go first: their end takes back the registrations the new ones make.
    window.SetDaumClient(nullptr);
    const QObjectList children = window.children(); // a copy: deleting changes the list
    for (QObject *child : children)
        if (auto *old = dynamic_cast<OpsHolder *>(child))
            delete old;
    auto *holder = new OpsHolder(&window, client);
    window.SetDaumClient(&holder->Ops);
    return holder->Ops;
}
