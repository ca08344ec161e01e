#pragma once

// Start-up steps of the program, shared by the program entry and the tests.

// Creates the main window hidden; loading it makes its style the style of
// the whole application. The About window follows, hidden, right after the
// main window's first paint (or at Help, About if that comes first).
// Needs a QApplication.
void CreateForms();

// Destroys the windows in the reverse order; destroying MainForm raises its
// FormDestroy. Does nothing for windows that do not exist.
void DestroyForms();

// The whole program: command line, application object, windows, main window
// shown, event loop, windows destroyed. Returns the process exit code: 0
// when the main window was closed or after --help or --version, 2 after a
// faulty command line, 217 when start-up failed (one line on standard
// error, and a message box when a display is there).
int RunTavlore(int argc, char** argv);
