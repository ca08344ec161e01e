// From a click on Next in the remote's window to the new picture on screen
// in a tavlore-viewer window in another process: 12-megapixel JPEGs made at
// run time, prefetch on (the viewer's default), 200 clicks, each after the
// viewer had time to decode the neighbours, as a person looks at a picture
// before the next click. The picture counts as painted when the viewer
// prints its "shown <image>" line. Needs a display (run it under Xvfb).
//
//   end_to_end [clicks]       (default 200)

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "QtMainThreadHandOver.h"
#include "WindowBench.h"

namespace {

constexpr QSize kPictureSize(4000, 3000);  // 12 megapixels
constexpr int kPictures = 6;
constexpr double kFrameMs = 1000.0 / 60;

// A photo-like picture: colour fields with fine detail, so that decoding
// does real work.
QImage MakePicture(int number)
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, kPictureSize.width(), kPictureSize.height());
    gradient.setColorAt(0, QColor::fromHsv((number * 67) % 360, 180, 230));
    gradient.setColorAt(1, QColor::fromHsv((number * 67 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(static_cast<quint32>(number));
    for (int i = 0; i < 3000; ++i) {
        painter.setPen(QColor::fromHsv(random.bounded(360), 150, 255));
        const int x = random.bounded(kPictureSize.width());
        const int y = random.bounded(kPictureSize.height());
        painter.drawLine(x, y, x + random.bounded(-200, 200), y + random.bounded(-200, 200));
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    const int clicks = std::max(1, argc > 1 ? std::atoi(argv[1]) : 200);
    if (qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty()) {
        std::fprintf(stderr, "end_to_end: needs a display for the viewer window (run it under xvfb-run)\n");
        return 2;
    }
    // Both windows on the real display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    bench::PrepareWindowBenchEnvironment(true);
    QApplication application(argc, argv);
    InstallQtMainThreadHandOver();

    QTemporaryDir folder;
    for (int i = 0; i < kPictures; ++i)
        if (!MakePicture(i).save(folder.filePath(QStringLiteral("picture-%1.jpg").arg(i)), "JPEG", 90)) {
            std::fprintf(stderr, "end_to_end: cannot write the pictures\n");
            return 1;
        }

    bench::LinkedViewerProgram linked(TAVLORE_VIEWER_WINDOW, {"--images", folder.path().toStdString()});
    if (!linked.Linked) {
        std::fprintf(stderr, "end_to_end: the window did not link with the viewer window program\n");
        return 1;
    }
    TMainForm& form = linked.Form;
    bench::ViewerProcess& viewerWindow = linked.Viewer;
    if (viewerWindow.WaitForPrefix("shown ", 0, std::chrono::seconds(10)) < 0) {
        std::fprintf(stderr, "end_to_end: the viewer window showed no picture\n");
        return 1;
    }

    std::vector<double> samples;
    for (int i = 0; i < clicks; ++i) {
        bench::PumpFor(std::chrono::milliseconds(400));  // the neighbours are decoded meanwhile
        const std::size_t from = viewerWindow.LineCount();
        const auto start = bench::Clock::now();
        QTest::mouseClick(form.NextImageButton, Qt::LeftButton);
        bench::ViewerProcess::Line shown;
        if (!bench::PumpUntil(
                [&] { return viewerWindow.WaitForPrefix("shown ", from, std::chrono::milliseconds(0), &shown) >= 0; },
                10000)) {
            std::fprintf(stderr, "end_to_end: click %d showed no new picture\n", i);
            return 1;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(shown.Arrived - start).count());
    }

    const double p50 = bench::Percentile(samples, 0.5), p99 = bench::Percentile(samples, 0.99);
    std::printf("clicks: %d on Next; %d pictures of %dx%d; viewer window in another process, loopback\n", clicks,
                kPictures, kPictureSize.width(), kPictureSize.height());
    std::printf("click to picture shown   p50=%.1fms p99=%.1fms\n", p50, p99);
    std::printf("one frame at 60 Hz (reference)  %.1fms: p50 %.2f frames, p99 %.2f frames\n", kFrameMs, p50 / kFrameMs,
                p99 / kFrameMs);
    std::printf("click_to_paint_ms_p50=%.1f click_to_paint_ms_p99=%.1f\n", p50, p99);
    return 0;
}
