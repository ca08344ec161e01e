// The viewer window on the offscreen platform, with its viewer in this
// process (not started: the tests run the actions as the framework's
// handler does, through the same path). Pictures are small files written per
// test; the grabbed picture area tells what is on screen.

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PictureCache.h"
#include "PictureLoader.h"
#include "PictureView.h"
#include "TetherTestSupport.h"
#include "ViewerWindow.h"

namespace viewer {
namespace {

constexpr int kLimitMs = 5000;  // every wait ends after this at the latest

// A picture of two halves, left and right, so that turns show.
QImage Halves(QColor left, QColor right, QSize size = QSize(200, 100))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return image;
}

class ViewerWindowTest : public ::testing::Test {
protected:
    void Write(const QString& name, const QImage& image) { ASSERT_TRUE(image.save(folder_.filePath(name))); }
    void WriteBytes(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Opens the window on the folder's pictures, or on `names` when given.
    ViewerWindow& Open(QStringList names = {}, std::chrono::milliseconds changeInterval = std::chrono::seconds(3))
    {
        if (names.isEmpty())
            names = PictureFileNames(folder_.path());
        SampleViewerOptions options;
        options.Settings = tavlore::test::IsolatedSettings();
        options.ChangeInterval = changeInterval;
        options.Log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        window_ = std::make_unique<ViewerWindow>(options, folder_.path(), names);
        window_->resize(400, 300);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    void Run(const char* action) { window_->Viewer().RunOwnAction(action); }

    QColor At(double x, double y)
    {
        const QImage shot = window_->View().grab().toImage();
        return shot.pixelColor(int(x * (shot.width() - 1)), int(y * (shot.height() - 1)));
    }
    // Waits until the picture area shows `colour` at (x, y), in fractions of
    // its size.
    bool Shows(QColor colour, double x = 0.5, double y = 0.5)
    {
        return QTest::qWaitFor([&] { return At(x, y) == colour; }, kLimitMs);
    }
    bool Logged(const std::string& line)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(logMutex_);
                return std::find(log_.begin(), log_.end(), line) != log_.end();
            },
            kLimitMs);
    }
    // Field 5 (full screen) of the published settings text.
    bool SettingsSayFullScreen() { return window_->Viewer().SettingsText().ends_with(":True"); }

    QTemporaryDir folder_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::unique_ptr<ViewerWindow> window_;  // last: logs while it goes
};

TEST_F(ViewerWindowTest, NextAndPreviousChangeThePicture)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    Write("2.png", Halves(Qt::green, Qt::green));
    Write("3.png", Halves(Qt::blue, Qt::blue));
    Open();
    EXPECT_TRUE(Shows(Qt::red));
    Run("NextImage");
    EXPECT_TRUE(Shows(Qt::green));
    EXPECT_TRUE(Logged("shown 2.png"));
    Run("PreviousImage");
    EXPECT_TRUE(Shows(Qt::red));
    Run("PreviousImage");
    EXPECT_TRUE(Shows(Qt::blue));
    // The keys run the same actions.
    QTest::keyClick(window_.get(), Qt::Key_Right);
    EXPECT_TRUE(Shows(Qt::red));
    QTest::keyClick(window_.get(), Qt::Key_Left);
    EXPECT_TRUE(Shows(Qt::blue));
    EXPECT_TRUE(Logged("action PreviousImage"));
}

TEST_F(ViewerWindowTest, TheRunningShowChangesThePictureOnTheIntervalInItsOrder)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i)
        Write(QStringLiteral("%1.png").arg(i), Halves(colours[i], colours[i]));
    Open({}, std::chrono::milliseconds(250));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(Logged("action StartShow"));
    EXPECT_TRUE(Shows(Qt::green));
    EXPECT_TRUE(Shows(Qt::blue));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(Logged("action StopShow"));
    QTest::qWait(300);  // a tick under way when the show stopped
    const QColor stopped = At(0.5, 0.5);
    QTest::qWait(600);
    ASSERT_EQ(At(0.5, 0.5), stopped);

    // In reverse order the first tick shows the picture before.
    const int at = int(std::find(std::begin(colours), std::end(colours), stopped) - std::begin(colours));
    Run("ReverseChangeSet2");
    Run("StartShow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return At(0.5, 0.5) != stopped; }, kLimitMs));
    EXPECT_EQ(At(0.5, 0.5), colours[(at + 2) % 3]);
}

TEST_F(ViewerWindowTest, RotationTurnsThePicture)
{
    Write("wide.png", Halves(Qt::red, Qt::blue));
    Open();
    EXPECT_TRUE(Shows(Qt::red, 0.3, 0.5));
    EXPECT_TRUE(Shows(Qt::blue, 0.7, 0.5));
    Run("RotateCW");  // the left half turns to the top
    EXPECT_TRUE(Shows(Qt::red, 0.5, 0.3));
    EXPECT_TRUE(Shows(Qt::blue, 0.5, 0.7));
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ShiftModifier);  // back
    EXPECT_TRUE(Shows(Qt::red, 0.3, 0.5));
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ShiftModifier);  // the left half turns to the bottom
    EXPECT_TRUE(Shows(Qt::red, 0.5, 0.7));
    Run("RotateZero");
    EXPECT_TRUE(Shows(Qt::blue, 0.7, 0.5));
}

TEST_F(ViewerWindowTest, FullScreenFollowsTheWindowState)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    ViewerWindow& window = Open();
    Run("FullScreenView");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }, kLimitMs));
    EXPECT_TRUE(SettingsSayFullScreen());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_FALSE(SettingsSayFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_TRUE(SettingsSayFullScreen());
    Run("NormalView");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen(); }, kLimitMs));
    EXPECT_FALSE(SettingsSayFullScreen());
}

TEST_F(ViewerWindowTest, MarkImageShowsABriefMark)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    ViewerWindow& window = Open();
    EXPECT_FALSE(window.View().MarkVisible());
    Run("MarkImage");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.View().MarkVisible(); }, kLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.View().MarkVisible(); }, kLimitMs));
}

// A JPEG whose EXIF orientation says "turn a quarter clockwise to show".
QByteArray JpegWithOrientation6(const QImage& image)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 100);
    }
    // APP1: "Exif", a big-endian TIFF header and one IFD entry:
    // tag 0x0112 (orientation), type SHORT, count 1, value 6.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0\x2a\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                            QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray("\0\0\0\0", 4);
    const int length = exif.size() + 2;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST_F(ViewerWindowTest, ExifOrientationIsApplied)
{
    WriteBytes("turned.jpg", JpegWithOrientation6(Halves(Qt::red, Qt::blue, QSize(80, 40))));
    const LoadedPicture picture = LoadPicture(folder_.filePath("turned.jpg"), QSize());
    ASSERT_EQ(picture.What, LoadedPicture::Kind::Picture) << picture.Problem.toStdString();
    EXPECT_EQ(picture.Image.size(), QSize(40, 80));
    // The left half is on top now; JPEG colours are near, not exact.
    EXPECT_GT(picture.Image.pixelColor(20, 10).red(), 200);
    EXPECT_GT(picture.Image.pixelColor(20, 70).blue(), 200);
    // Scaled down to a box, the orientation still holds.
    const LoadedPicture small = LoadPicture(folder_.filePath("turned.jpg"), QSize(20, 20));
    EXPECT_EQ(small.Image.size(), QSize(10, 20));
}

TEST_F(ViewerWindowTest, PicturesThatCannotBeShownGetAPlaceholderAndTheShowGoesOn)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    WriteBytes("2 corrupt.jpg", QByteArray("\xff\xd8\xff\xe0 not really a JPEG", 24));
    WriteBytes("3 huge.ppm", "P6\n20000 20000\n255\n");  // a header claiming 400 megapixels
    Write("4.png", Halves(Qt::green, Qt::green));
    ViewerWindow& window = Open();
    EXPECT_TRUE(Shows(Qt::red));
    const struct {
        const char* Name;
        const char* Problem;
    } kCases[] = {{"2 corrupt.jpg", ""}, {"3 huge.ppm", "more than this viewer decodes"}};
    for (const auto& expected : kCases) {
        Run("NextImage");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.View().Text().contains(expected.Name); }, kLimitMs))
            << expected.Name;
        EXPECT_TRUE(window.View().Text().startsWith("Cannot show")) << window.View().Text().toStdString();
        EXPECT_TRUE(window.View().Text().contains(expected.Problem)) << window.View().Text().toStdString();
    }
    Run("NextImage");
    EXPECT_TRUE(Shows(Qt::green));
}

TEST_F(ViewerWindowTest, AFolderWithoutPicturesShowsOneLine)
{
    WriteBytes("notes.txt", "not a picture");
    const struct {
        QString Folder;
        const char* Says;
    } kCases[] = {{folder_.path(), "holds no pictures"}, {folder_.filePath("gone"), "does not exist"}};
    for (const auto& folder : kCases) {
        QString problem;
        try {
            PictureFileNames(folder.Folder);
        } catch (const std::runtime_error& error) {
            problem = error.what();
        }
        EXPECT_TRUE(problem.contains(folder.Says)) << problem.toStdString();
        SampleViewerOptions options;
        options.Settings = tavlore::test::IsolatedSettings();
        options.Log = [](const std::string&) {};
        ViewerWindow window(options, folder.Folder, {}, problem);
        EXPECT_EQ(window.View().Text(), problem);
        window.Viewer().RunOwnAction("NextImage");  // nothing to step through
        QCoreApplication::processEvents();
        EXPECT_EQ(window.View().Text(), problem);
    }
}

TEST_F(ViewerWindowTest, AVanishedFileIsSkipped)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    Write("3.png", Halves(Qt::blue, Qt::blue));
    Open({"1.png", "2.png", "3.png"});  // 2.png was there when the folder was read
    EXPECT_TRUE(Shows(Qt::red));
    Run("NextImage");
    EXPECT_TRUE(Shows(Qt::blue));
    EXPECT_TRUE(Logged("missing 2.png"));
    Run("PreviousImage");  // steps over it backwards too
    EXPECT_TRUE(Shows(Qt::red));
}

TEST_F(ViewerWindowTest, ThePrefetchHoldsAtMostThreePicturesAndTheNextIsReadyAtOnce)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    for (int i = 0; i < 6; ++i)
        Write(QStringLiteral("%1.png").arg(i), Halves(colours[i], colours[i]));
    ViewerWindow& window = Open();
    std::size_t most = 0;
    QObject::connect(&window.Cache(), &PictureCache::Decoded, &window,
                     [&] { most = std::max(most, window.Cache().HeldCount()); });
    for (int step = 1; step <= 7; ++step) {
        // Current, next and previous decoded, then one step shows the next
        // picture as soon as the window hears of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Cache().HeldCount() == 3; }, kLimitMs)) << step;
        Run("NextImage");
        QCoreApplication::processEvents();
        EXPECT_EQ(window.View().accessibleDescription(), QStringLiteral("%1.png").arg(step % 6)) << step;
    }
    EXPECT_EQ(most, 3u);
}

}  // namespace
}  // namespace viewer
