// CPU use of both programs linked and idle: the remote's real window in this
// process (Connect pressed, so its status timer ticks) and the sample viewer
// program in its own, measured over the same quiet period, beside a bare Qt
// program with one window (startup_baseline) idle in the same period. Two
// more sample viewers, on port blocks of their own and linked to nothing,
// tell what the web remote costs while no phone is linked: one serves it
// (as every viewer does by default), the other runs with --no-web-remote.
//
//   idle_cpu [seconds]     (default 30)
//
// Loopback only, offscreen platform. Last line:
// idle_cpu_remote_pct=<x> idle_cpu_viewer_pct=<y> idle_cpu_bare_qt_pct=<z>
// idle_cpu_viewer_web_on_pct=<u> idle_cpu_viewer_web_off_pct=<v>
// (percent of one core).

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Main.h"
#include "OffscreenScreen.h"
#include "QtMainThreadHandOver.h"
#include "TetherTestSupport.h"

namespace {

// CPU time of every thread of a process so far, in nanoseconds.
long long CpuNanoseconds(qint64 pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            long long onCpu = 0;
            if (schedstat >> onCpu)
                total += onCpu;
        }
        ::closedir(dir);
    }
    return total;
}

QString Beside(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    setenv("TETHER_LOOPBACK_ONLY", "1", 1);
    setenv("TETHER_PORT_BASE", std::to_string(tavlore::test::ReservePortBase()).c_str(), 1);
    setenv("TETHER_PASSWORD", tavlore::test::kTestPassword.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    tavlore::test::UseOffscreenScreen();  // large enough for the main window
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(Beside("tavlore-sample-viewer"), {});
    QProcess bare;
    bare.start(Beside("startup_baseline"), {});
    // Unlinked, each on a port block of its own: the web remote on and off.
    QProcess webOn, webOff;
    for (QProcess* unlinked : {&webOn, &webOff}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TETHER_PORT_BASE", QString::number(tavlore::test::ReservePortBase()));
        unlinked->setProcessEnvironment(environment);
        unlinked->setProcessChannelMode(QProcess::MergedChannels);
        unlinked->start(Beside("tavlore-sample-viewer"),
                        unlinked == &webOff ? QStringList{"--no-web-remote"} : QStringList{});
    }
    if (!viewer.waitForStarted(5000) || !bare.waitForStarted(5000) || !webOn.waitForStarted(5000) ||
        !webOff.waitForStarted(5000)) {
        std::fprintf(stderr, "idle_cpu: cannot start the sample viewers or the baseline next to this program\n");
        return 1;
    }
    QByteArray output;
    auto saw = [&](const char* text) {
        output += viewer.readAll();
        return output.contains(text);
    };
    if (!QTest::qWaitFor([&] { return saw("listening "); }, 10000)) {
        std::fprintf(stderr, "idle_cpu: the sample viewer did not start:\n%s\n", output.constData());
        return 1;
    }

    TMainForm form;
    form.show();
    form.ConnectButton->click();
    if (!QTest::qWaitFor([&] { return saw("subscribed ") && form.ConnectionStatusLabel->text() == "Connected"; },
                         15000)) {
        std::fprintf(stderr, "idle_cpu: Connect did not link the viewer:\n%s\n", output.constData());
        return 1;
    }
    QByteArray webOnOutput;
    if (!QTest::qWaitFor([&] { return (webOnOutput += webOn.readAll()).contains("web-remote http"); }, 10000)) {
        std::fprintf(stderr, "idle_cpu: the sample viewer did not serve its web remote:\n%s\n",
                     webOnOutput.constData());
        return 1;
    }
    QTest::qWait(1000);  // the last replies and events settle

    const qint64 self = QCoreApplication::applicationPid();
    const long long remoteBefore = CpuNanoseconds(self);
    const long long viewerBefore = CpuNanoseconds(viewer.processId());
    const long long bareBefore = CpuNanoseconds(bare.processId());
    const long long webOnBefore = CpuNanoseconds(webOn.processId());
    const long long webOffBefore = CpuNanoseconds(webOff.processId());
    const auto start = std::chrono::steady_clock::now();
    QEventLoop idle;  // the plain event loop: nothing but the program's own timers and sockets
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double remote = 100.0 * static_cast<double>(CpuNanoseconds(self) - remoteBefore) / wall;
    const double viewerShare = 100.0 * static_cast<double>(CpuNanoseconds(viewer.processId()) - viewerBefore) / wall;
    const double bareShare = 100.0 * static_cast<double>(CpuNanoseconds(bare.processId()) - bareBefore) / wall;
    const double webOnShare = 100.0 * static_cast<double>(CpuNanoseconds(webOn.processId()) - webOnBefore) / wall;
    const double webOffShare = 100.0 * static_cast<double>(CpuNanoseconds(webOff.processId()) - webOffBefore) / wall;
    const bool stillLinked = form.ConnectionStatusLabel->text() == "Connected";

    for (QProcess* sample : {&viewer, &webOn, &webOff}) {
        sample->write("shutdown\n");
        sample->waitForFinished(5000);
    }
    bare.terminate();
    bare.waitForFinished(5000);
    std::printf("idle for %d s, linked %s\n", seconds, stillLinked ? "throughout" : "NOT at the end");
    std::printf(
        "idle_cpu_remote_pct=%.3f idle_cpu_viewer_pct=%.3f idle_cpu_bare_qt_pct=%.3f "
        "idle_cpu_viewer_web_on_pct=%.3f idle_cpu_viewer_web_off_pct=%.3f\n",
        remote, viewerShare, bareShare, webOnShare, webOffShare);
    return stillLinked ? 0 : 1;
}
