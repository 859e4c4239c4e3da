#include "TQtEventPump.h"

#include <QCoreApplication>
#include <QEventLoop>

TQtEventPump::TQtEventPump()
{
    wake_.setSingleShot(true);
    wake_.setInterval(10);
}

void TQtEventPump::ProcessEvents()
{
    // The timer guarantees an event within 10 ms, so the wait is bounded.
    wake_.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
