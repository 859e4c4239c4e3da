// Ends the program the way closing its window does when the system asks it
// to stop (SIGTERM at shutdown or logout, SIGHUP when its terminal goes,
// SIGINT from Ctrl+C): the catalogue and the settings are saved instead of
// lost. The signal handler only writes a byte to a pipe; the event loop reads
// it and closes the window on the GUI thread. The handlers are in place before
// the window starts up; a signal that comes during the start-up closes the
// window once it is ready.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

class TTerminationSignals final : public QObject {
    Q_OBJECT
public:
    // One instance per process, made after the application object.
    TTerminationSignals();
    ~TTerminationSignals() override;

    // The window to close on a signal, at once if one came already.
    void CloseOnSignal(QWidget& window);

private:
    void Arrived();

    QWidget* window_ = nullptr;
    bool pending_ = false;
    QSocketNotifier* notifier_ = nullptr;
};
