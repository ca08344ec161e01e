// tavlore-demo-pictures DIR: writes the demo slides, one file per name of the
// built-in demo list, into DIR (created when missing). Runs at build time.

#include <QDir>
#include <QGuiApplication>
#include <iostream>

#include "DemoSlides.h"
#include "ImageList.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tavlore-demo-pictures DIR\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::cerr << "tavlore-demo-pictures: cannot create " << argv[1] << "\n";
        return 1;
    }
    int number = 0;
    for (const std::string& name : viewer::DemoImageNames()) {
        const QString fileName = QString::fromStdString(name);
        const QImage slide = viewer::DrawDemoSlide(++number, fileName, viewer::kDemoSlideSize);
        if (!slide.save(dir.filePath(fileName), nullptr, 90)) {
            std::cerr << "tavlore-demo-pictures: cannot write " << dir.filePath(fileName).toStdString() << "\n";
            return 1;
        }
    }
    return 0;
}
