// The event pump the cores call while they wait for a worker: the window's
// events are handled there, so it repaints and Stop works during a fetch.
#pragma once

#include "base/EventPump.h"

#include <QTimer>

class TQtEventPump final : public drovik::EventPump {
public:
    TQtEventPump();
    // Handles the pending events, waiting up to a few milliseconds for one so
    // a caller that polls in a loop does not spin.
    void ProcessEvents() override;

private:
    QTimer wake_;
};
