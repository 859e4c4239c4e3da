#include "TTerminationSignals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnTerminationSignal(int)
{
    // The signal may arrive between a call and the check of its errno in the
    // code it interrupts: a failed write here must not change that errno.
    const int savedErrno = errno;
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe just means one is pending.
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTerminationSignals::Arrived);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (int signal : kSignals)
        ::signal(signal, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TTerminationSignals::CloseOnSignal(QWidget& window)
{
    window_ = &window;
    if (pending_)
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
}

void TTerminationSignals::Arrived()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {}
    // During the start-up the window is not ready to close yet.
    if (window_)
        window_->close();
    else
        pending_ = true;
}
