// Called by a core while it waits for a worker (an HTTP fetch, a gzip unpack),
// so the window can repaint and run commands such as Stop in the meantime.
// The command line and most tests need nothing here.
#pragma once

namespace drovik {

class EventPump {
public:
    virtual ~EventPump() = default;
    // Handle pending events once, waiting at most a short while for one.
    virtual void ProcessEvents() = 0;
};

class NullEventPump final : public EventPump {
public:
    void ProcessEvents() override {}
};

} // namespace drovik
