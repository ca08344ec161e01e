#include "ErrorDisplay.h"

#include <QApplication>
#include <QFile>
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

// The look of every box, the same in both programs.
const QString& MessageBoxStyle()
{
    static const QString style = [] {
        QFile sheet(QStringLiteral(":/MessageBox.qss"));
        return sheet.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(sheet.readAll()) : QString();
    }();
    return style;
}

// The window a box belongs to, and opens centred on, unless its caller names
// one: the active one, else the first main window on screen (none before the
// first is shown).
QWidget* OwnerWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return nullptr;
}

// A modal box titled with the application's name and one OK button, unless a
// test display takes the message.
void ShowBox(const MessageSink& testDisplay, QMessageBox::Icon icon, const QString& message, QWidget* owner)
{
    if (testDisplay) {
        testDisplay(message);
        return;
    }
    QMessageBox box(icon, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    owner != nullptr ? owner : OwnerWindow());
    box.setStyleSheet(MessageBoxStyle());
    box.exec();
}

}  // namespace

void ShowApplicationError(const QString& message, QWidget* owner)
{
    ShowBox(ErrorTestDisplay(), QMessageBox::Critical, message, owner);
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

void ShowMessage(const QString& message, QWidget* owner)
{
    ShowBox(MessageTestDisplay(), QMessageBox::NoIcon, message, owner);
}

void SetMessageDisplayForTests(MessageSink display)
{
    MessageTestDisplay() = std::move(display);
}
