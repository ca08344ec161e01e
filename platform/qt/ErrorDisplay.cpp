#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace {

std::function<void(const QString&)>& TestDisplay()
{
    static std::function<void(const QString&)> display;
    return display;
}

}  // namespace

void ShowApplicationError(const QString& message)
{
    if (TestDisplay()) {
        TestDisplay()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void SetErrorDisplayForTests(std::function<void(const QString&)> display)
{
    TestDisplay() = std::move(display);
}
