#include "TerminationSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>

namespace {

// The signal handler may only write to a descriptor; the event loop reads the
// other end of the pair.
int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace

const char* const kTerminationRequests = "SIGINT, SIGTERM and SIGHUP";

void IgnoreBrokenPipeSignal()
{
    signal(SIGPIPE, SIG_IGN);
}

void CloseOnTerminationSignals(QWidget* window)
{
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;  // without the pair the signals keep their default action
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target = QPointer<QWidget>(window)] {
        char buffer[16];
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], buffer, sizeof buffer);
        if (target)
            target->close();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}
