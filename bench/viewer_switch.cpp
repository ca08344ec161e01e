// How fast the viewer window switches pictures: from a NextImage action
// arriving (run on a thread of its own, as the framework's delivery thread
// runs it) to the new picture painted, on generated 12-megapixel JPEGs in a
// 1280 × 800 window on the offscreen platform. Measured with the prefetch of
// the next and previous pictures, and without it (the baseline: the picture
// is decoded after the action) in the same run. Between steps the window
// gets time to settle, as it has while a person looks at a picture.
//
// Usage: viewer_switch [steps per mode]

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PictureCache.h"
#include "PictureLoader.h"
#include "PictureSet.h"
#include "PictureView.h"
#include "QtMainThreadHandOver.h"
#include "TetherTestSupport.h"
#include "ViewerWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr QSize kPictureSize(4000, 3000);  // 12 megapixels
constexpr int kPictures = 6;

// A photo-like picture: soft colour fields with fine detail, so that JPEG
// decoding does real work.
QImage MakePicture(int number)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, kPictureSize.width(), kPictureSize.height());
    gradient.setColorAt(0, QColor::fromHsv((number * 67) % 360, 180, 230));
    gradient.setColorAt(1, QColor::fromHsv((number * 67 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(number);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4000; ++i) {
        painter.setPen(QColor::fromHsv(random.bounded(360), 150, 255, 120));
        const int x = random.bounded(kPictureSize.width());
        const int y = random.bounded(kPictureSize.height());
        painter.drawLine(x, y, x + random.bounded(-200, 200), y + random.bounded(-200, 200));
    }
    return image;
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * values.size()))];
}

// Steps `steps` times and returns each switch's time in milliseconds.
std::vector<double> Measure(viewer::ViewerWindow& window, bool prefetch, int steps)
{
    window.SetPrefetch(prefetch);
    std::vector<double> times;
    for (int step = 0; step < steps; ++step) {
        const std::size_t wanted = prefetch ? 3 : 1;
        if (!QTest::qWaitFor([&] { return window.Cache().HeldCount() == wanted; }, 10000)) {
            std::fprintf(stderr, "viewer_switch: the pictures were not decoded within 10 s\n");
            std::exit(1);
        }
        QTest::qWait(50);

        const std::string next = window.Viewer().State().Next->Name;
        QEventLoop loop;
        Clock::time_point painted;
        const auto connection = QObject::connect(&window.View(), &viewer::PictureView::Painted, &loop, [&] {
            if (window.View().accessibleDescription().toStdString() == next) {
                painted = Clock::now();
                loop.quit();
            }
        });
        QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
        const auto arrived = Clock::now();
        std::thread([&] { window.Viewer().RunOwnAction("NextImage"); }).join();
        if (loop.exec() != 0) {
            std::fprintf(stderr, "viewer_switch: the next picture was not painted within 10 s\n");
            std::exit(1);
        }
        QObject::disconnect(connection);
        times.push_back(std::chrono::duration<double, std::milli>(painted - arrived).count());
    }
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 30;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    QTemporaryDir folder;
    for (int i = 0; i < kPictures; ++i) {
        if (!MakePicture(i).save(folder.filePath(QStringLiteral("photo-%1.jpg").arg(i)), "JPEG", 90)) {
            std::fprintf(stderr, "viewer_switch: cannot write the pictures into %s\n", qPrintable(folder.path()));
            return 1;
        }
    }

    viewer::ViewerOptions options;
    options.Settings = tavlore::test::IsolatedSettings();
    options.Log = [](const std::string&) {};
    viewer::ViewerWindow window(options, viewer::PicturesOfFolder(folder.path()));
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "viewer_switch: the window was not shown\n");
        return 1;
    }

    const std::vector<double> withPrefetch = Measure(window, true, steps);
    const std::vector<double> withoutPrefetch = Measure(window, false, steps);
    std::printf("pictures: %d JPEGs of %d x %d, window 1280 x 800, %d switches per mode\n", kPictures,
                kPictureSize.width(), kPictureSize.height(), steps);
    std::printf("with prefetch      p50 %7.1f ms   p99 %7.1f ms\n", Percentile(withPrefetch, 0.5),
                Percentile(withPrefetch, 0.99));
    std::printf("without (baseline) p50 %7.1f ms   p99 %7.1f ms\n", Percentile(withoutPrefetch, 0.5),
                Percentile(withoutPrefetch, 0.99));
    std::printf("switch_ms_p50=%.1f switch_ms_p50_noprefetch=%.1f\n", Percentile(withPrefetch, 0.5),
                Percentile(withoutPrefetch, 0.5));
    return 0;
}
