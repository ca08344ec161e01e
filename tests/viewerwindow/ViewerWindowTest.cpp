// The viewer window on the offscreen platform, with its viewer in this
// process (not started: the tests run the actions as the framework's
// handler does, through the same path). Pictures are small files written per
// test; the grabbed picture area tells what is on screen.

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorDisplay.h"
#include "HandlerGuard.h"
#include "PairingOverlay.h"
#include "PictureCache.h"
#include "PictureLoader.h"
#include "PictureView.h"
#include "TetherTestSupport.h"
#include "ViewerContract.h"
#include "ViewerWindow.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"

namespace viewer {
namespace {

constexpr int kLimitMs = 5000;  // every wait ends after this at the latest

// A picture of two halves, left and right, so that turns show.
QImage Halves(QColor left, QColor right, QSize size = QSize(200, 100))
{
    // The new image is uninitialised, so the two rectangles must cover every pixel between them.
    // The right one takes what the left leaves: a width of 5 splits into 2 and 3.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return image;
}

// Each test has its own folder and log, and one window at a time in window_. Write the files
// first, then call Open or Show: Open lists the folder when it is called. Run, At and Shows go
// through window_ and need it to be there.
class ViewerWindowTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, so the test then goes
    // on without the file.
    void Write(const QString& name, const QImage& image) { ASSERT_TRUE(image.save(folder_.filePath(name))); }
    void WriteBytes(const QString& name, const QByteArray& bytes)
    {
        // The file is flushed and closed when `file` leaves scope, so it is complete on disk when
        // the helper returns.
        QFile file(folder_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Options that log into log_.
    ViewerOptions Options(std::chrono::milliseconds changeInterval = std::chrono::seconds(3))
    {
        ViewerOptions options;
        options.Settings = tavlore::test::IsolatedSettings();
        options.ChangeInterval = changeInterval;
        // The callback holds a pointer to the fixture, so the options must not be used after it.
        // The lock pairs with the one in Logged, which searches the lines while more may be added.
        options.Log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        return options;
    }

    // Opens the window on the folder's pictures, or on `names` when given.
    ViewerWindow& Open(QStringList names = {}, std::chrono::milliseconds changeInterval = std::chrono::seconds(3))
    {
        // Given names are not checked against the folder, which lets a test list a file that does
        // not exist. An empty list means the folder's own pictures, in the order PictureFileNames
        // gives.
        if (names.isEmpty())
            names = PictureFileNames(folder_.path());
        PictureSet pictures;
        pictures.Folder = folder_.path();
        for (const QString& name : names)
            pictures.Paths << folder_.filePath(name);
        return Show(Options(changeInterval), pictures);
    }

    ViewerWindow& Show(const ViewerOptions& options, const PictureSet& pictures)
    {
        // The new window is built before the assignment destroys the old one. References returned
        // by an earlier Open or Show dangle from here on.
        window_ = std::make_unique<ViewerWindow>(options, pictures);
        window_->resize(400, 300);
        window_->show();
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    // What the action does to the window may come only when events are processed. Callers that
    // check the result therefore wait with Shows, Logged or qWaitFor, or process events first.
    void Run(const char* action) { window_->Viewer().RunOwnAction(action); }

    QColor At(double x, double y)
    {
        // The grab renders the widget afresh on each call. Multiplying by width - 1 keeps a
        // fraction of 1.0 inside the image: at 400 pixels 0.5 gives column 199 and 1.0 gives
        // column 399.
        const QImage shot = window_->View().grab().toImage();
        return shot.pixelColor(int(x * (shot.width() - 1)), int(y * (shot.height() - 1)));
    }
    // Waits until the picture area shows `colour` at (x, y), in fractions of
    // its size.
    bool Shows(QColor colour, double x = 0.5, double y = 0.5)
    {
        // The comparison is exact, which suits flat colours stored as PNG but not JPEG pictures.
        // The wait processes events between tries and returns at once when the colour is already
        // there.
        return QTest::qWaitFor([&] { return At(x, y) == colour; }, kLimitMs);
    }
    // Looks for the whole line anywhere in the log, which is not emptied during a test. A line
    // that was logged before the step under test satisfies it as well.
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

    // Declared first and so destroyed last: the files stay on disk until the window that reads
    // them is gone.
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
    // The step back from the first picture wraps round to the last, and the Right key below wraps
    // forward again from blue to red.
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
    // A short interval keeps the test quick, yet leaves each picture up long enough for the
    // repeated grabs in Shows to catch it.
    Open({}, std::chrono::milliseconds(250));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(Logged("action StartShow"));
    EXPECT_TRUE(Shows(Qt::green));
    EXPECT_TRUE(Shows(Qt::blue));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    EXPECT_TRUE(Logged("action StopShow"));
    QTest::qWait(300);  // a tick under way when the show stopped
    const QColor stopped = At(0.5, 0.5);
    // This covers two intervals of 250 ms. A show that still ran would have moved on, and two
    // steps through three pictures cannot lead back to the same one.
    QTest::qWait(600);
    ASSERT_EQ(At(0.5, 0.5), stopped);

    // In reverse order the first tick shows the picture before.
    const int at = int(std::find(std::begin(colours), std::end(colours), stopped) - std::begin(colours));
    Run("ReverseChangeSet2");
    Run("StartShow");
    // The colour is read again right after the first change, well before the next tick could
    // replace it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return At(0.5, 0.5) != stopped; }, kLimitMs));
    // Adding 2 modulo 3 is one step back without a negative index: stopped at red, index 0, the
    // picture before is index 2, blue.
    EXPECT_EQ(At(0.5, 0.5), colours[(at + 2) % 3]);
}

TEST_F(ViewerWindowTest, RotationTurnsThePicture)
{
    // A picture wider than high, with a seam in its middle. The points at 0.3 and 0.7 lie clearly
    // on either side of the seam, and the axis they differ on tells whether the picture is turned.
    Write("wide.png", Halves(Qt::red, Qt::blue));
    Open();
    EXPECT_TRUE(Shows(Qt::red, 0.3, 0.5));
    EXPECT_TRUE(Shows(Qt::blue, 0.7, 0.5));
    Run("RotateCW");  // the left half turns to the top
    EXPECT_TRUE(Shows(Qt::red, 0.5, 0.3));
    EXPECT_TRUE(Shows(Qt::blue, 0.5, 0.7));
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ShiftModifier);  // back
    EXPECT_TRUE(Shows(Qt::red, 0.3, 0.5));
    // One turn back from zero has to wrap to three quarter turns clockwise, which puts the left
    // half at the bottom.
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
    // The action may reach the window with a delay, so its effect is waited for. The keys further
    // down are handled inside keyClick, so there the window state and the settings text are
    // checked at once and must already agree.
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
    // Two waits, since the mark must appear and then go by itself. Its time on screen has to stay
    // below kLimitMs, or the second wait fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.View().MarkVisible(); }, kLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.View().MarkVisible(); }, kLimitMs));
}

// A JPEG whose EXIF orientation says "turn a quarter clockwise to show".
QByteArray JpegWithOrientation6(const QImage& image)
{
    QByteArray jpeg;
    {
        // The inner block closes the buffer before `jpeg` is taken apart below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 100);
    }
    // APP1: "Exif", a big-endian TIFF header and one IFD entry:
    // tag 0x0112 (orientation), type SHORT, count 1, value 6.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0\x2a\0\0\0\x08", 8) + QByteArray("\0\x01", 2) +
                            QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray("\0\0\0\0", 4);
    // A JPEG segment's length counts its own two bytes but not the marker. The parts are 6 + 8 + 2
    // + 12 + 4 = 32 bytes, so the length is 34, written high byte first as 0x00 0x22.
    const int length = exif.size() + 2;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + exif;
    // The segment goes directly behind the two-byte start-of-image marker, ahead of the segments
    // the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST_F(ViewerWindowTest, ExifOrientationIsApplied)
{
    WriteBytes("turned.jpg", JpegWithOrientation6(Halves(Qt::red, Qt::blue, QSize(80, 40))));
    // An empty QSize asks for the picture at its full size. The file stores 80x40, so a result of
    // 40x80 shows that the sides were swapped along with the pixels.
    const LoadedPicture picture = LoadPicture(folder_.filePath("turned.jpg"), QSize());
    ASSERT_EQ(picture.What, LoadedPicture::Kind::Picture) << picture.Problem.toStdString();
    EXPECT_EQ(picture.Image.size(), QSize(40, 80));
    // The left half is on top now; JPEG colours are near, not exact.
    EXPECT_GT(picture.Image.pixelColor(20, 10).red(), 200);
    EXPECT_GT(picture.Image.pixelColor(20, 70).blue(), 200);
    // Scaled down to a box, the orientation still holds.
    const LoadedPicture small = LoadPicture(folder_.filePath("turned.jpg"), QSize(20, 20));
    // 40x80 fits into the 20x20 box at a quarter of its size, as 10x20. A loader that scaled but
    // forgot the turn would return 20x10.
    EXPECT_EQ(small.Image.size(), QSize(10, 20));
}

TEST_F(ViewerWindowTest, PicturesThatCannotBeShownGetAPlaceholderAndTheShowGoesOn)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    WriteBytes("2 corrupt.jpg", QByteArray("\xff\xd8\xff\xe0 not really a JPEG", 24));
    // Only the header is there, no pixels: 20000 times 20000 is 400 million pixels, and the
    // refusal has to come from the claimed size before memory for them is taken.
    WriteBytes("3 huge.ppm", "P6\n20000 20000\n255\n");  // a header claiming 400 megapixels
    Write("4.png", Halves(Qt::green, Qt::green));
    ViewerWindow& window = Open();
    EXPECT_TRUE(Shows(Qt::red));
    const struct {
        const char* Name;
        const char* Problem;
    } kCases[] = {{"2 corrupt.jpg", ""}, {"3 huge.ppm", "more than this viewer decodes"}};
    // Each unreadable picture keeps its place in the show and takes one NextImage, unlike a
    // missing file, which is stepped over.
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
    // Serves twice: it makes the folder one with files but no pictures, and it is the path that is
    // not a folder in the last case.
    WriteBytes("notes.txt", "not a picture");
    const struct {
        QString Folder;
        const char* Says;
    } kCases[] = {{folder_.path(), "holds no pictures"},
                  {folder_.filePath("gone"), "does not exist"},
                  {folder_.filePath("notes.txt"), "is not a folder"}};
    for (const auto& folder : kCases) {
        const PictureSet pictures = PicturesOfFolder(folder.Folder);
        const QString problem = pictures.Problem;
        EXPECT_TRUE(problem.contains(folder.Says)) << problem.toStdString();
        // The line must name the folder by its last part, so that the user can tell which path was
        // meant.
        EXPECT_TRUE(problem.contains(QFileInfo(folder.Folder).fileName())) << problem.toStdString();
        ViewerOptions options;
        options.Settings = tavlore::test::IsolatedSettings();
        options.Log = [](const std::string&) {};
        ViewerWindow window(options, pictures);
        // No wait is needed, since the constructor already puts the problem into the view; the
        // window is not even shown here.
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
    // Naming the files bypasses the listing of the folder, so the set holds a path with nothing
    // behind it.
    Open({"1.png", "2.png", "3.png"});  // 2.png was there when the folder was read
    EXPECT_TRUE(Shows(Qt::red));
    Run("NextImage");
    EXPECT_TRUE(Shows(Qt::blue));
    // Skipping leaves a trace in the log, under the file's name and with a word other than
    // \"shown\".
    EXPECT_TRUE(Logged("missing 2.png"));
    Run("PreviousImage");  // steps over it backwards too
    EXPECT_TRUE(Shows(Qt::red));
}

TEST_F(ViewerWindowTest, ThePrefetchHoldsAtMostThreePicturesAndTheNextIsReadyAtOnce)
{
    // Six pictures, twice what the cache may hold, so that older ones have to be dropped on the
    // way.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    for (int i = 0; i < 6; ++i)
        Write(QStringLiteral("%1.png").arg(i), Halves(colours[i], colours[i]));
    ViewerWindow& window = Open();
    std::size_t most = 0;
    // The peak is taken at every decoded picture, because the loop below looks only after the
    // count has settled at 3 and would not notice a fourth picture held for a moment.
    QObject::connect(&window.Cache(), &PictureCache::Decoded, &window,
                     [&] { most = std::max(most, window.Cache().HeldCount()); });
    // Seven steps through six pictures pass the wrap: step 6 is back at 0.png and step 7 at 1.png.
    for (int step = 1; step <= 7; ++step) {
        // Current, next and previous decoded, then one step shows the next
        // picture as soon as the window hears of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.Cache().HeldCount() == 3; }, kLimitMs)) << step;
        Run("NextImage");
        // One round of events instead of a wait with a time limit: the picture has to come from
        // the cache, as a fresh decode might not be finished by then.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.View().accessibleDescription(), QStringLiteral("%1.png").arg(step % 6)) << step;
    }
    // Exactly 3 also shows that the handler ran; if it had never been called, `most` would still
    // be 0.
    EXPECT_EQ(most, 3u);
}

// Sends a drop of `paths` to the window, as a file manager's drag does.
void Drop(QWidget& window, const QStringList& paths)
{
    // Both events only point to this data. sendEvent delivers before it returns, so an object on
    // the stack lives long enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF centre = QRectF(window.rect()).center();
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // Qt sends a drop only to a widget that accepted the drag, so a refusal ends the helper before
    // the drop event is sent.
    ASSERT_TRUE(enter.isAccepted()) << "the window refused the drag";
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

TEST_F(ViewerWindowTest, OnePictureOpensItsFolderThereAndADroppedFolderReplacesTheShow)
{
    Write("1.png", Halves(Qt::red, Qt::red));
    Write("2.png", Halves(Qt::green, Qt::green));
    Write("3.png", Halves(Qt::blue, Qt::blue));
    // A single picture stands for its whole folder, opened at that picture, so the show starts at
    // the second of three files.
    ViewerWindow& window = Show(Options(), PicturesOf({folder_.filePath("2.png")}));
    EXPECT_TRUE(Shows(Qt::green));
    // The text lists the current, the previous and the next picture. With two pictures the
    // previous and the next are the same one, which is why z.png and later 1.png appear twice
    // below.
    EXPECT_EQ(window.Viewer().ImageListText(), "2.png:1.png:3.png");

    QTemporaryDir other;
    ASSERT_TRUE(Halves(Qt::yellow, Qt::yellow).save(other.filePath("y.png")));
    ASSERT_TRUE(Halves(Qt::cyan, Qt::cyan).save(other.filePath("z.png")));
    QString opened;
    QObject::connect(&window, &ViewerWindow::FolderOpened, &window, [&](const QString& folder) { opened = folder; });
    Drop(window, {other.path()});
    EXPECT_TRUE(Shows(Qt::yellow));
    EXPECT_TRUE(Logged("shown y.png"));
    // The signal carries the absolute path, whatever form the dropped URL had. By now the show has
    // changed, so the signal must have been sent.
    EXPECT_EQ(opened, QFileInfo(other.path()).absoluteFilePath());
    EXPECT_EQ(window.Viewer().ImageListText(), "y.png:z.png:z.png");  // the remote sees the new list
    Run("NextImage");
    EXPECT_TRUE(Shows(Qt::cyan));

    // Dropped pictures: those, in the order given. Something that is not
    // a picture leaves a line that says so.
    Drop(window, {folder_.filePath("3.png"), folder_.filePath("1.png")});
    EXPECT_TRUE(Shows(Qt::blue));
    EXPECT_EQ(window.Viewer().ImageListText(), "3.png:1.png:1.png");
    WriteBytes("notes.txt", "not a picture");
    // A drop that holds no picture is still accepted as a drag and replaces the picture with a
    // line of text, rather than being ignored.
    Drop(window, {folder_.filePath("notes.txt")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.View().Text().contains("is not a picture"); }, kLimitMs))
        << window.View().Text().toStdString();
}

TEST(PicturesOf, FoldersAndPicturesAsGivenOnTheCommandLine)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    for (const char* name : {"b.png", "a.png", "c.JPG", "B10.png", "b9.png"})
        ASSERT_TRUE(Halves(Qt::red, Qt::red).save(dir.filePath(name), "PNG"));
    ASSERT_TRUE(dir.mkdir("sub"));
    // Lies one level down: it must be absent from the list for \".\" and appear only when \"sub\"
    // itself is named, so folders are not searched in depth.
    ASSERT_TRUE(Halves(Qt::red, Qt::red).save(dir.filePath("sub/d.png")));
    QFile notes(dir.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    // A lone picture brings its folder and sets First to its own place, 3 for B10.png. Several
    // paths are taken as given, with a folder among them replaced by its pictures. One bad path
    // leaves no names at all, even beside a good one.
    const struct {
        QStringList Paths;
        QStringList Names;
        int First;
        const char* Problem;
    } kCases[] = {
        {{"."}, {"a.png", "b.png", "b9.png", "B10.png", "c.JPG"}, 0, ""},  // case ignored, numbers by value
        {{"B10.png"}, {"a.png", "b.png", "b9.png", "B10.png", "c.JPG"}, 3, ""},
        {{"c.JPG", "a.png"}, {"c.JPG", "a.png"}, 0, ""},
        {{"sub", "a.png"}, {"d.png", "a.png"}, 0, ""},
        {{"gone"}, {}, 0, "\"gone\" does not exist"},
        {{"notes.txt"}, {}, 0, "\"notes.txt\" is not a picture"},
        {{"a.png", "notes.txt"}, {}, 0, "\"notes.txt\" is not a picture"},
    };
    // The current directory belongs to the whole process, so it is put back after the loop for the
    // tests that follow. The loop uses EXPECT only, as a failed ASSERT would leave before that.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());  // relative paths, as typed
    for (const auto& expected : kCases) {
        const PictureSet set = PicturesOf(expected.Paths);
        const std::string what = expected.Paths.join(' ').toStdString();
        EXPECT_EQ(set.Problem, QString::fromUtf8(expected.Problem)) << what;
        EXPECT_EQ(set.Names(), expected.Names) << what;
        EXPECT_EQ(set.First, expected.First) << what;
    }
    QDir::setCurrent(before);
    EXPECT_TRUE(ReadableFormats().contains("png"));
    EXPECT_TRUE(ReadableFormats().contains("jpg"));
}

TEST_F(ViewerWindowTest, TheTitleNamesTheViewer)
{
    ViewerOptions options = Options();
    options.Name = "Living room";
    ViewerWindow& window = Show(options, DemoPictures());
    EXPECT_EQ(window.windowTitle(), "Tavlore Viewer: Living room");
    EXPECT_EQ(window.accessibleName(), "Tavlore Viewer");
    // This destroys the first window, so `window` must not be used any more. Without a name in the
    // options the title falls back to the machine's host name.
    ViewerWindow& unnamed = Show(Options(), DemoPictures());
    EXPECT_EQ(unnamed.windowTitle(), "Tavlore Viewer: " + QSysInfo::machineHostName());
}

// A remote manager that searches for the viewer and pairs with it, with its
// own code; linked, it watches the settings as Tavlore does. Its events come
// on the framework's delivery thread.
class PairingRemote {
public:
    PairingRemote(const tether::TetheringSettings& settings, const std::string& code) : manager_(settings)
    {
        // Everything is configured and every handler is set before SetEnabled at the end, so no
        // event can arrive before there is a handler for it.
        manager_.SetText("test-remote");
        manager_.SetPassword(code);
        manager_.SetAllowedAdapters("Network");
        manager_.SetSynchronizeEvents(false);
        manager_.OnEndManagersDiscovery = [this](TObject*, const tether::TTetheringManagerInfoList& found) {
            // The callbacks run on the delivery thread while the test thread polls the same
            // fields, so both sides take mutex_ for them.
            std::lock_guard lock(mutex_);
            found_ = found.Snapshot();
            ended_ = true;
        };
        manager_.OnEndProfilesDiscovery = [this](TObject*, const tether::TTetheringProfileInfoList&) {
            std::lock_guard lock(mutex_);
            profilesFound_ = true;
        };
        profile_.SetManager(&manager_);
        profile_.SetText("test-remote-profile");
        profile_.SetGroup(std::string(contract::kProfileGroup));
        profile_.SetSynchronizeEvents(false);
        // Each image-list notice fetches the settings, and nothing else does.
        profile_.OnResourceUpdated = [this](TObject*, tether::TRemoteResource*) {
            // The fetch is made before the lock is taken, so that no call into the framework waits
            // while holding it. viewer_ is read here without the lock, which holds only because
            // Link sets it before it subscribes and does not change it afterwards.
            const auto* settings = profile_.GetRemoteResourceValue(viewer_, std::string(contract::kSettingsResource));
            std::lock_guard lock(mutex_);
            settings_ = settings ? settings->Value.Text() : "";
        };
        manager_.SetEnabled(true);
    }

    // After Pair(): connects to the viewer's profile and subscribes to its
    // image list. False when that fails.
    bool Link()
    {
        // The end of the profile search is reported to the handler set in the constructor. The
        // flag is not reset, so an end that came before this call counts too.
        const bool found = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex_);
                return profilesFound_;
            },
            kLimitMs);
        // Default options supply the text to look for. It matches because the tests leave
        // ProfileText at its default when they set up their viewers.
        const std::string viewerText = ViewerOptions().ProfileText;
        for (const auto& profile : manager_.RemoteProfiles().Snapshot())
            if (found && profile.ProfileText == viewerText)
                viewer_ = profile;
        // When the wait timed out or no profile matched, viewer_ is still empty, and its missing
        // identifier ends the call before a connection is tried.
        if (viewer_.ProfileIdentifier.empty() || !profile_.Connect(viewer_))
            return false;
        auto* images = profile_.GetRemoteResourceValue(viewer_, std::string(contract::kImageListResource));
        return images && profile_.SubscribeToRemoteItem(viewer_, images);
    }

    // The settings text last fetched.
    std::string Settings()
    {
        std::lock_guard lock(mutex_);
        return settings_;
    }

    // Returns once the pairing is asked for; false when no viewer answered.
    bool Pair()
    {
        // Meant for one call per remote: ended_ stays true after the first search, so a second
        // call would not wait for new results.
        manager_.DiscoverManagers();
        const bool ended = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex_);
                return ended_;
            },
            kLimitMs);
        // Held until the function returns, because `viewer` points into found_, which the
        // discovery callback replaces under the same lock.
        std::lock_guard lock(mutex_);
        const std::string viewerText = ViewerOptions().ManagerText;  // not another test remote
        const auto viewer = std::find_if(found_.begin(), found_.end(),
                                         [&](const auto& info) { return info.ManagerText == viewerText; });
        if (!ended || viewer == found_.end())
            return false;
        // The result says nothing about the code: a remote with a wrong one also gets true here.
        // Whether it was accepted has to be read from the viewer, by LinkedRemotes or the band.
        manager_.PairManager(*viewer);
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<tether::TTetheringManagerInfo> found_;
    bool ended_ = false;
    bool profilesFound_ = false;
    tether::TTetheringProfileInfo viewer_;  // set before the subscription
    std::string settings_;
    tether::TTetheringManager manager_;  // last: their events use the above
    // Declared after manager_ and so destroyed before it, as the profile was given a pointer to
    // the manager.
    tether::TTetheringAppProfile profile_;
};

TEST_F(ViewerWindowTest, TheBandShowsAQrCodeOfAFreshPairingLinkWhileTheWebRemoteIsOn)
{
    ViewerOptions options = Options();
    options.WebRemote = true;
    ViewerWindow& window = Show(options, DemoPictures());
    // The web remote has an address only once the viewer has started, and the code appears some
    // time after that, hence the wait before the address is read.
    window.Viewer().Start();
    const PairingOverlay& overlay = window.Overlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.QrCode().isNull(); }, kLimitMs));
    const QString address = QString::fromStdString(window.Viewer().WebAddress());
    ASSERT_FALSE(address.isEmpty());
    EXPECT_EQ(overlay.WebLine(), "Phones: scan the code, or open " + address + " · no phone linked");
    EXPECT_TRUE(overlay.accessibleDescription().contains(address));
    EXPECT_TRUE(overlay.accessibleDescription().contains("Pair Tavlore with this viewer: "));

    // A fresh link each time the band appears; none while it is hidden.
    const QImage first = overlay.QrCode();
    QTest::keyClick(&window, Qt::Key_P);
    // Hiding the band drops the image at once, so an old link cannot be shown again when the band
    // returns.
    EXPECT_TRUE(overlay.QrCode().isNull());
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_FALSE(overlay.QrCode().isNull());
    // The address is the same, so a different image means that the link inside was made anew.
    EXPECT_NE(overlay.QrCode(), first);

    std::vector<bool> switched;
    QObject::connect(&window, &ViewerWindow::WebRemoteSwitched, [&](bool on) { switched.push_back(on); });
    window.SetWebRemote(false);
    // Switching takes effect with a delay, so each direction is waited for. Switching back before
    // the first has gone through would leave the order checked below open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.QrCode().isNull(); }, kLimitMs));
    EXPECT_TRUE(overlay.WebLine().isEmpty());
    window.SetWebRemote(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.QrCode().isNull(); }, kLimitMs));
    // One signal for each switch, in order, and none repeated when the band is rebuilt.
    EXPECT_EQ(switched, (std::vector<bool>{false, true}));
}

TEST_F(ViewerWindowTest, ThePairingCodeShowsUntilARemoteLinksAfterARefusalAndOnP)
{
    ViewerOptions options = Options();
    options.Settings.Password = "ABCDEFGHJK";
    options.Name = "Den";
    ViewerWindow& window = Show(options, DemoPictures());
    // Set before the start and shortened, so that the test can watch the band come back after a
    // refusal and go again within its time limit.
    window.SetCodeShownAfterRefusal(std::chrono::milliseconds(600));
    window.Viewer().Start();
    const PairingOverlay& overlay = window.Overlay();
    // Waits in either direction and returns at once when the band is already in that state, so
    // each use below asks for the opposite of the state before it.
    auto shown = [&](bool visible) {
        return QTest::qWaitFor([&] { return overlay.isVisible() == visible; }, kLimitMs);
    };

    // Unlinked: the code is there, and can be read out.
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.accessibleName(), "Pairing code");
    EXPECT_EQ(overlay.Line(), "Pair Tavlore with this viewer: ABCDE-FGHJK");
    EXPECT_TRUE(overlay.accessibleDescription().contains("Pair Tavlore with this viewer: ABCDE-FGHJK"));
    EXPECT_TRUE(overlay.accessibleDescription().contains("Den"));
    // The overlay covers the whole window, and the visible band is only a part of it.
    EXPECT_EQ(overlay.geometry(), window.rect());
    QTest::keyClick(&window, Qt::Key_P);  // P hides it and shows it again
    EXPECT_FALSE(overlay.isVisible());
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_TRUE(overlay.isVisible());

    // A remote with the code links: the code goes; P brings it back.
    auto remote = std::make_unique<PairingRemote>(options.Settings, "ABCDEFGHJK");
    // True means that the viewer was found and asked; that the code was right shows in the next
    // two checks.
    ASSERT_TRUE(remote->Pair()) << "the remote found no viewer";
    EXPECT_TRUE(shown(false)) << "the code stayed after a remote linked";
    EXPECT_EQ(window.Viewer().LinkedRemotes(), 1u);
    QTest::keyClick(&window, Qt::Key_P);
    // With a remote linked the band stays away by itself, but P still works as a switch.
    EXPECT_TRUE(overlay.isVisible());
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_FALSE(overlay.isVisible());

    // A refused code brings the band back for a while, saying so, without
    // the code: a stranger cannot keep the code on the screen.
    PairingRemote stranger(options.Settings, "ZYXWVUTSRQ");
    ASSERT_TRUE(stranger.Pair());
    EXPECT_TRUE(shown(true)) << "the band did not show after a refused pairing";
    // The band that follows a refusal differs from the one P brings: its line tells of the
    // attempt, and neither the line nor the description for screen readers may hold the code.
    EXPECT_FALSE(overlay.CodeShown()) << "a wrong code brought the code onto the screen";
    EXPECT_TRUE(overlay.Line().contains("tried a wrong pairing code")) << overlay.Line().toStdString();
    EXPECT_FALSE(overlay.accessibleDescription().contains("ABCDE-FGHJK"));
    // The first remote is still linked, so once the time for the refusal is over nothing keeps the
    // band up.
    EXPECT_TRUE(shown(false)) << "the band stayed after the time for a refusal";

    // The linked remote goes: unlinked again.
    remote.reset();
    // Destroying the remote ends its link. The stranger still exists at this point but was
    // refused, so it does not count and the viewer is unlinked.
    EXPECT_TRUE(shown(true)) << "the code did not come back when the remote went";
    EXPECT_EQ(window.Viewer().LinkedRemotes(), 0u);
}

TEST_F(ViewerWindowTest, TheRightCodeAfterAWrongOneHidesTheCodeAtOnce)
{
    ViewerOptions options = Options();
    options.Settings.Password = "ABCDEFGHJK";
    ViewerWindow& window = Show(options, DemoPictures());  // the code stays 30 s after a refusal
    window.Viewer().Start();
    PairingRemote stranger(options.Settings, "ZYXWVUTSRQ");
    ASSERT_TRUE(stranger.Pair());
    // The second remote may start only after the refusal has been handled, or the two attempts
    // could arrive the other way round. The log is searched by prefix because the rest of the line
    // is not fixed here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(logMutex_);
            return std::any_of(log_.begin(), log_.end(),
                               [](const auto& line) { return line.starts_with("auth-error "); });
        },
        kLimitMs));
    EXPECT_TRUE(window.Overlay().isVisible());

    PairingRemote remote(options.Settings, "ABCDEFGHJK");
    ASSERT_TRUE(remote.Pair());
    // The wait ends after 5 s, far less than the 30 s a refusal lasts, so only the link can have
    // hidden the band in time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Overlay().isVisible(); }, kLimitMs))
        << "the code stayed after the right code linked";
}

TEST_F(ViewerWindowTest, AHiddenCodeShowsOnlyOnRequestAndOnlyThenTakesAFirstPairing)
{
    ViewerOptions options = Options();
    options.Settings.Password = "ABCDEFGHJK";
    options.HideCode = true;
    ViewerWindow& window = Show(options, DemoPictures());
    window.Viewer().Start();
    const PairingOverlay& overlay = window.Overlay();
    // The band says how to show the code, without it.
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_FALSE(overlay.CodeShown());
    EXPECT_TRUE(overlay.Line().contains("Press P")) << overlay.Line().toStdString();
    EXPECT_FALSE(overlay.accessibleDescription().contains("ABCDE-FGHJK"));
    // Meanwhile even the right code pairs no remote that never paired.
    {
        // The block destroys this remote before the code is shown, so it cannot be the one that
        // links later on.
        PairingRemote early(options.Settings, "ABCDEFGHJK");
        ASSERT_TRUE(early.Pair());
        // Nothing reports that a pairing did not happen, so the test gives it a fixed second, in
        // which a link would otherwise have formed.
        QTest::qWait(1000);
        EXPECT_EQ(window.Viewer().LinkedRemotes(), 0u) << "a first pairing was taken while the code was hidden";
    }
    // P shows it; then the remote pairs.
    QTest::keyClick(&window, Qt::Key_P);
    EXPECT_TRUE(overlay.CodeShown());
    EXPECT_EQ(overlay.Line(), "Pair Tavlore with this viewer: ABCDE-FGHJK");
    // A new remote with the same code as the early one: the only difference is that the code is
    // now on the screen.
    PairingRemote remote(options.Settings, "ABCDEFGHJK");
    ASSERT_TRUE(remote.Pair());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Viewer().LinkedRemotes() == 1u; }, kLimitMs));
}

TEST_F(ViewerWindowTest, LeavingFullScreenWithEscReachesALinkedRemotesSettings)
{
    ViewerOptions options = Options();
    options.Settings.Password = "ABCDEFGHJK";
    ViewerWindow& window = Show(options, DemoPictures());
    window.Viewer().Start();
    PairingRemote remote(options.Settings, "ABCDEFGHJK");
    ASSERT_TRUE(remote.Pair());
    // Pairing alone brings no settings. The remote also has to connect to the profile and
    // subscribe to the image list, whose notices trigger the fetch.
    ASSERT_TRUE(remote.Link());
    // Waiting for False first makes the steps below tell: the expected ending alternates between
    // False, True and False, so a text left from the step before cannot pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote.Settings().ends_with(":False"); }, kLimitMs)) << remote.Settings();

    // The viewer's own keys change the settings and not the image list; the
    // remote fetches them all the same.
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote.Settings().ends_with(":True"); }, kLimitMs)) << remote.Settings();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return remote.Settings().ends_with(":False"); }, kLimitMs)) << remote.Settings();
}

// The bounding box of what the view painted on its black.
QRect Painted(PictureView& view)
{
    const QImage shot = view.grab().toImage();
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel. When all is
    // black the result stays empty.
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) != Qt::black)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(ViewerWindowTest, TheLineOfAFolderWithoutPicturesStaysClearOfThePairingBand)
{
    WriteBytes("notes.txt", "not a picture");
    ViewerWindow& window = Show(Options(), PicturesOfFolder(folder_.path()));
    ASSERT_TRUE(window.View().Text().contains("holds no pictures"));
    const PairingOverlay& overlay = window.Overlay();
    const QString why = QStringLiteral("Cannot write the Tavlore settings file /x/tether.conf: Permission denied");
    // The run without the note has to come first, as the note is not taken away again in this
    // test.
    for (const bool note : {false, true}) {
        if (note)  // a taller band
            window.SetCodeNotStored(why);
        // The narrow, high size makes the texts wrap; the small and the large one vary the room
        // left beside the band.
        for (const QSize size : {QSize(400, 300), QSize(960, 640), QSize(320, 560)}) {
            window.resize(size);
            QCoreApplication::processEvents();
            ASSERT_TRUE(overlay.isVisible());
            // Band() is in the overlay's coordinates and the painted line in the view's. Adding
            // one position and subtracting the other moves the band over: with the overlay at y 0
            // and the view at y 20, a band at 200 becomes 180.
            const QRect band = overlay.Band().translated(overlay.pos() - window.View().pos());
            const QRect line = Painted(window.View());
            // An empty box intersects nothing, so without this check a line that was not painted
            // at all would pass the next one.
            EXPECT_FALSE(line.isEmpty()) << size.width() << "x" << size.height();
            EXPECT_FALSE(line.intersects(band))
                << size.width() << "x" << size.height() << " note " << note << ": line " << line.y() << "-"
                << line.bottom() << ", band " << band.y() << "-" << band.bottom();
        }
    }
    EXPECT_TRUE(overlay.Note().contains("could not be stored")) << overlay.Note().toStdString();
    EXPECT_TRUE(overlay.accessibleDescription().contains(why)) << overlay.accessibleDescription().toStdString();

    // Without the band the line is back in the middle.
    QTest::keyClick(&window, Qt::Key_P);
    ASSERT_FALSE(overlay.isVisible());
    const QRect line = Painted(window.View());
    // The box surrounds the painted glyphs, whose height above and below the middle differs a
    // little, so the centre may be off by up to 4 pixels.
    EXPECT_LE(std::abs(line.center().y() - window.View().height() / 2), 4) << line.center().y();
}

TEST_F(ViewerWindowTest, CtrlQAndTheMenusQuitCloseTheWindow)
{
    // Closing the only window would otherwise ask the application to quit. The setting is global
    // to the process and is switched back at the end.
    QGuiApplication::setQuitOnLastWindowClosed(false);  // the tests go on
    ViewerWindow& window = Show(Options(), DemoPictures());
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());

    ViewerWindow& again = Show(Options(), DemoPictures());
    QAction* quit = nullptr;
    // The action is looked up by its text among all the window's children, so the test does not
    // depend on which menu holds it.
    for (QAction* action : again.findChildren<QAction*>())
        if (action->text() == "Quit")
            quit = action;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->trigger();
    EXPECT_FALSE(again.isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(ViewerWindowTest, AMessageBoxOpensCentredOnTheWindowInTheSharedLook)
{
    ViewerWindow& window = Show(Options(), DemoPictures());
    window.move(120, 90);
    SetErrorDisplayForTests({});  // the real display
    QRect box;
    QWidget* owner = nullptr;
    QColor background;
    QColor text;
    // RunGuarded below does not return until the box is closed, so the timer is set first and
    // fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        // What is checked later is copied out here, because the box is gone by the time RunGuarded
        // returns.
        box = shown->geometry();
        owner = shown->parentWidget();
        // A point near the corner shows the plain background, away from the icon, the text and the
        // button.
        background = shown->grab().toImage().pixelColor(2, 2);
        // Qt gives the label that holds a message box's text this object name.
        text = shown->findChild<QLabel*>("qt_msgbox_label")->palette().color(QPalette::WindowText);
        // Closes the box as a user would; this ends its loop and lets RunGuarded return.
        shown->button(QMessageBox::Ok)->click();
    });
    RunGuarded([] { throw std::runtime_error("The folder could not be read"); });
    EXPECT_EQ(owner, &window);
    // Halving odd sizes and rounding positions can shift the centre by a pixel or two, so a small
    // distance is allowed.
    EXPECT_LE((box.center() - window.geometry().center()).manhattanLength(), 4)
        << box.center().x() << "," << box.center().y();
    EXPECT_EQ(background, QColor(0x2E, 0x3B, 0x42)) << background.name().toStdString();
    EXPECT_EQ(text, QColor(Qt::white)) << text.name().toStdString();
}

}  // namespace
}  // namespace viewer
