#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <utility>

#include "ErrorDisplay.h"

// The message of the exception being handled: what() of a std::exception,
// otherwise a generic text that says an unknown error left a handler.
// Call only inside a catch block.
QString CurrentExceptionMessage();

// The one guard every entry from the event loop into our handlers passes
// (controls, menu, timers, window events). An exception that leaves the
// handler is shown by the application-wide error display and goes no
// further, so it never crosses Qt's event loop; the loop goes on.
template <class F>
void RunGuarded(F&& handler)
{
    std::optional<QString> error;
    try {
        std::forward<F>(handler)();
    } catch (...) {
        error = CurrentExceptionMessage();
    }
    // Shown outside the catch block: the message box runs a nested event loop.
    if (error)
        ShowApplicationError(*error);
}

// Connects `signal` of `sender` to a member handler `(receiver->*handler)(sender)`
// through the guard. The handler receives the raising component as its
// Sender, whatever arguments the signal carries.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)(QObject*))
{
    return QObject::connect(sender, signal, receiver,
                            [sender, receiver, handler] { RunGuarded([&] { (receiver->*handler)(sender); }); });
}
