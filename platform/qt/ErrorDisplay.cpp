/*
 * Shows errors and plain messages in a modal box, or hands them to a test function set beforehand.
 * Both public display calls go through ShowBox and differ in icon and in the test function they
 * pass. The two test functions are separate, so capturing errors leaves plain messages on screen
 * and the other way round.
 */
#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace {

using MessageSink = std::function<void(const QString&)>;

MessageSink& ErrorTestDisplay()
{
    // Made at first use, so it is ready even if called while other static objects are still being
    // set up.
    static MessageSink display;
    return display;
}

MessageSink& MessageTestDisplay()
{
    static MessageSink display;
    return display;
}

// A modal box titled with the application's name and one OK button, unless a
// test display takes the message.
void ShowBox(const MessageSink& testDisplay, QMessageBox::Icon icon, const QString& message)
{
    if (testDisplay) {
        testDisplay(message);
        return;
    }
    QMessageBox box(icon, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

}  // namespace

void ShowApplicationError(const QString& message)
{
    ShowBox(ErrorTestDisplay(), QMessageBox::Critical, message);
}

void SetErrorDisplayForTests(MessageSink display)
{
    ErrorTestDisplay() = std::move(display);
}

bool ErrorDisplayCanShow()
{
    if (ErrorTestDisplay())
        return true;
    // The cast gives null both without an application object and with one that is no QApplication;
    // a message box needs a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void ShowMessage(const QString& message)
{
    ShowBox(MessageTestDisplay(), QMessageBox::NoIcon, message);
}

void SetMessageDisplayForTests(MessageSink display)
{
    MessageTestDisplay() = std::move(display);
}
