#pragma once

#include <QString>
#include <functional>

class QWidget;

// The application-wide error display: shows the message of an exception that
// left a handler in a message box titled with the application's name, with
// one OK button, centred on `owner` (by default the active window, else the
// first main window on screen). The event loop goes on once the box is
// closed.
void ShowApplicationError(const QString& message, QWidget* owner = nullptr);

// Replaces the message box, so tests can capture what would be shown without
// a modal box. An empty function puts the message box back.
void SetErrorDisplayForTests(std::function<void(const QString&)> display);

// Whether a message box of the error display can be seen: a test display
// takes the messages, or the application runs on a platform with a screen
// (not "offscreen" or "minimal").
bool ErrorDisplayCanShow();

// The program's own message: a plain modal message box with the text, the
// application's name as its title, no icon and one OK button, centred on
// `owner` (by default as for the error display). Returns when the user has
// closed it.
void ShowMessage(const QString& message, QWidget* owner = nullptr);

// Replaces the message box of ShowMessage for tests, like the error display.
void SetMessageDisplayForTests(std::function<void(const QString&)> display);
