// The floor of the window benchmarks: the plainest Qt Widgets window that
// makes the same exchange as Tavlore, with the peer (echo_peer) in another
// process over loopback. No style sheet; the main thread reads the socket
// itself (a QSocketNotifier), as fast as handing it over from an I/O thread.
//   clicks  a click on its button sends a message of 108 bytes; timed from
//           the press to the echo handled on the main thread (command_latency);
//   pushes  the peer is told on its standard input to send an image list of
//           three items; the window shows them in a text box and answers with
//           a request of its own, whose reply ticks a check box, as Tavlore's
//           status feedback fetches and applies the settings; timed from
//           telling the peer to that reply handled (feedback).
// Last line: floor_us_p50=<x> floor_us_p99=<y>.
//
//   floor_window clicks|pushes <count>

#include <fcntl.h>
#include <sys/socket.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "BenchSupport.h"
#include "EchoPeer.h"

namespace {

class FloorWindow : public QMainWindow {
public:
    explicit FloorWindow(bench::EchoPeer& peer) : socket_(peer.Socket())
    {
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        Button = new QPushButton(QStringLiteral("Send"), central);
        list_ = new QPlainTextEdit(central);
        list_->setReadOnly(true);
        option_ = new QCheckBox(QStringLiteral("Option"), central);
        layout->addWidget(Button);
        layout->addWidget(list_);
        layout->addWidget(option_);
        setCentralWidget(central);
        resize(400, 300);
        connect(Button, &QPushButton::clicked, this, [this] { Send('c'); });
        auto* readable = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
        connect(readable, &QSocketNotifier::activated, this, [this] { Read(); });
    }

    QPushButton* Button;
    bool Done = false;
    bench::Clock::time_point DoneAt;

private:
    void Send(char kind)
    {
        message_[0] = kind;
        if (::send(socket_, message_.data(), message_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message_.size()))
            QCoreApplication::exit(1);
    }

    void Read()
    {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            received_.append(chunk, static_cast<std::size_t>(got));
        }
        while (received_.size() >= bench::kMessageBytes) {
            const std::string message = received_.substr(0, bench::kMessageBytes);
            received_.erase(0, bench::kMessageBytes);
            if (message[0] == 'p') {
                // A change: its items in the text box, then the fetch that follows it.
                list_->setPlainText(QString::fromLatin1(message.c_str() + 1).split(':').join('\n'));
                Send('f');
                continue;
            }
            if (message[0] == 'f')
                option_->setChecked(!option_->isChecked());  // the fetched value applied
            Done = true;
            DoneAt = bench::Clock::now();
        }
    }

    QPlainTextEdit* list_;
    QCheckBox* option_;
    int socket_;
    std::vector<char> message_ = std::vector<char>(bench::kMessageBytes, 'x');
    std::string received_;
};

}  // namespace

int main(int argc, char** argv)
{
    const bool clicks = argc > 2 && std::strcmp(argv[1], "clicks") == 0;
    const bool pushes = argc > 2 && std::strcmp(argv[1], "pushes") == 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!(clicks || pushes) || count < 10) {
        std::fputs("usage: floor_window clicks|pushes <count, at least 10>\n", stderr);
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bench::EchoPeer peer;
    FloorWindow window(peer);
    window.show();
    bench::PumpFor(std::chrono::milliseconds(100));

    std::vector<double> samples;
    for (int i = -count / 10; i < count; ++i) {  // the first tenth warms up
        window.Done = false;
        const auto start = bench::Clock::now();
        if (clicks)
            QTest::mouseClick(window.Button, Qt::LeftButton);
        else
            peer.Push();
        if (!bench::PumpUntil([&] { return window.Done; })) {
            std::fprintf(stderr, "floor_window: exchange %d never ended\n", i);
            return 1;
        }
        if (i >= 0)
            samples.push_back(bench::Microseconds(window.DoneAt - start));
        if (clicks)
            bench::PauseFor(std::chrono::milliseconds(2));  // as command_latency lets the update run
    }
    std::printf("floor_us_p50=%.1f floor_us_p99=%.1f\n", bench::Percentile(samples, 0.5),
                bench::Percentile(samples, 0.99));
    return 0;
}
