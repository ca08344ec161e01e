#pragma once

#include <QString>

// Exit code of a process whose start-up ended in an error.
inline constexpr int StartupFailureExitCode = 217;

// Installs the Qt message handler of the program. Qt's fatal path (for
// example no usable platform plugin or no display) prints one line
// "<program>: start-up failed: <reason>" on standard error ("fatal error"
// once the loop runs) and ends the process with StartupFailureExitCode
// instead of aborting. Until
// StartupFinished() other messages are held back, so that a start-up that
// fails shows that one line; afterwards they are printed as Qt prints them.
void InstallStartupFailureReport(const QString& programName);

// Prints the messages held back during start-up; from now on messages pass
// straight through.
void StartupFinished();

// Prints the one line of a start-up that failed with `reason`.
void PrintStartupFailure(const QString& reason);

// Reports a start-up that failed with `reason` (a bad setting, an unreadable
// or refused config file): prints its one line and, when a display is there
// (ErrorDisplayCanShow), shows the reason in the error display's modal box.
// Call it while the application object still exists.
void ReportStartupFailure(const QString& reason);
