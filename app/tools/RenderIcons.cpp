// Build tool: draws each SVG icon given on the command line as PNG files in
// the output folder, once per scale (in percent of the icon's own size):
// name-<pixels>.png, for the program's icon engine (RenderedIcon.h); and for
// the whole-number scales also name.png, name@2x.png, name@3x.png, ..., the
// names by which Qt picks a file for the screen's device-pixel ratio where a
// file name is all it gets (the style sheet). The program thus loads plain
// PNGs and needs neither the SVG library nor its plug-ins at run time.
//
//   tavlore_render_icons <output folder> <percent,percent,...> <icon.svg>...
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <cstdio>
#include <vector>

namespace {

bool Write(const QImage& image, const QString& file)
{
    if (image.save(file, "PNG"))
        return true;
    std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <output folder> <percent,percent,...> <icon.svg>...\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "render_icons: cannot create %s\n", argv[1]);
        return 1;
    }
    std::vector<int> percents;
    for (const QString& item : QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))) {
        bool ok = false;
        const int percent = item.toInt(&ok);
        if (!ok || percent < 100 || percent > 1000) {
            std::fprintf(stderr, "render_icons: %s is not a list of scales in percent\n", argv[2]);
            return 2;
        }
        percents.push_back(percent);
    }
    for (int i = 3; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        QSvgRenderer renderer(source);
        const QSize size = renderer.defaultSize();
        if (!renderer.isValid() || size.isEmpty() || size.width() != size.height()) {
            std::fprintf(stderr, "render_icons: %s is not a usable square SVG picture\n", argv[i]);
            return 1;
        }
        const QString name = QFileInfo(source).completeBaseName();
        for (int percent : percents) {
            const int pixels = (size.width() * percent + 50) / 100;
            QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            if (!Write(image, output.filePath(QStringLiteral("%1-%2.png").arg(name).arg(pixels))))
                return 1;
            if (percent % 100 != 0)
                continue;
            const int times = percent / 100;
            const QString qtName =
                times == 1 ? name + QStringLiteral(".png") : QStringLiteral("%1@%2x.png").arg(name).arg(times);
            if (!Write(image, output.filePath(qtName)))
                return 1;
        }
    }
    return 0;
}
