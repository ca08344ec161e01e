// The baseline of bench/startup: a bare Qt Widgets program with one main
// window of Tavlore's size holding one label, so that it lays out and draws
// text as any window does. It prints "FirstPaint" on standard error when the
// window first paints, as Tavlore's lifecycle log does, and runs until it is
// told to end.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdio>

namespace {

class Window : public QMainWindow {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMainWindow::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            std::fputs("FirstPaint\n", stderr);
            std::fflush(stderr);
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    window.setCentralWidget(new QLabel(QStringLiteral("Disconnected"), &window));
    window.resize(1100, 520 + 24);  // Tavlore's client area and menu bar
    window.show();
    return QApplication::exec();
}
