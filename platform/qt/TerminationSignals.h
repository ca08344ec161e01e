#pragma once

class QWidget;

// On SIGTERM, SIGINT or SIGHUP closes `window` as its title bar's close
// button does, so a session that ends or a Ctrl+C in the terminal takes the
// program's one normal way out (windows destroyed, exit code 0) instead of
// killing it mid-way.
void CloseOnTerminationSignals(QWidget* window);
