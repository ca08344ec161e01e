#pragma once

class QWidget;

// On a request to end the program closes `window` as its title bar's close
// button does, so a session that ends or a Ctrl+C in the terminal takes the
// program's one normal way out (windows destroyed, exit code 0) instead of
// killing it mid-way. The requests (kTerminationRequests): SIGTERM, SIGINT
// and SIGHUP on POSIX (posix/); Ctrl+C, Ctrl+Break and the console window
// closing on Windows (win/).
void CloseOnTerminationSignals(QWidget* window);

// What CloseOnTerminationSignals answers, as --help names it.
extern const char* const kTerminationRequests;

// A write to a pipe or socket whose reader is gone fails with an error
// instead of ending the process: ignores SIGPIPE on POSIX; Windows has no
// such signal.
void IgnoreBrokenPipeSignal();
