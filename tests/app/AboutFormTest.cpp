// The About window: created once, hidden, right after the main window's
// first paint and shown modally by every Help, About, closed by OK
// (mouse, Enter, Space) or its close button, placed once, controls that never
// move, plain labels and the application-wide look.
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "FormsFixture.h"

namespace {

// Runs Help, About and calls `whileShown` from inside the modal showing; if
// the window is still open afterwards, closes it so the test cannot hang.
void WhileAboutShows(const std::function<void()>& whileShown)
{
    // The timer is queued before the trigger because HelpAbout blocks in the modal event loop
    // until the window closes. That nested loop fires it, so `whileShown` runs with the window up.
    // The captures by reference hold because this function is still waiting inside the trigger at
    // that point.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        whileShown();
        // The rescue close goes through a second timer, so it runs only after this callback has
        // returned. Its result 99 is neither Accepted nor Rejected, so a test that compares
        // result() fails instead of passing on a forced close.
        if (AboutForm->isVisible())
            QTimer::singleShot(0, AboutForm, [] { AboutForm->done(99); });
    });
    MainForm->HelpAbout->trigger();
    // Still false if the trigger came back without running an event loop, that is, without a modal
    // showing.
    EXPECT_TRUE(ran);
}

}  // namespace

using AboutFormTest = FormsFixture;

TEST_F(AboutFormTest, HelpAboutShowsTheOneWindowModally)
{
    ShowMainForm();
    // Counts ticks of a timer that belongs to neither window, to show later that a modal About
    // does not stop event delivery.
    int timerTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++timerTicks; });
    timer.start(5);
    // ShowMainForm waits only for activation, which may come before the first paint, so the
    // creation has to be waited for. ASSERT stops here because the lines below dereference the
    // pointer.
    ASSERT_TRUE(QTest::qWaitFor([] { return AboutForm != nullptr; }, 2000));  // after the first paint
    EXPECT_FALSE(AboutForm->isVisible());
    TAboutForm* const created = AboutForm;
    // The second round shows that closing hides the window and keeps the object: the pointer must
    // still equal `created`.
    for (int showing = 0; showing < 2; ++showing) {
        WhileAboutShows([&] {
            EXPECT_TRUE(AboutForm->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), AboutForm);
            EXPECT_EQ(AboutForm->windowModality(), Qt::ApplicationModal);
            // The main window's timers and events go on meanwhile.
            const int before = timerTicks;
            // qWaitFor processes events from inside the modal showing. The condition needs at
            // least three new ticks, about 15 ms at the 5 ms interval, far below the 2000 ms
            // limit.
            EXPECT_TRUE(QTest::qWaitFor([&] { return timerTicks > before + 2; }, 2000));
            AboutForm->OKButton->click();
        });
        EXPECT_EQ(AboutForm, created);
        EXPECT_FALSE(AboutForm->isVisible());
        EXPECT_EQ(AboutForm->result(), QDialog::Accepted);
    }
    int aboutWindows = 0;
    // topLevelWidgets also lists hidden windows, so a second About that was created but never
    // shown would be counted. The cast gives null for other classes, and each match adds 1.
    for (QWidget* widget : QApplication::topLevelWidgets())
        aboutWindows += qobject_cast<TAboutForm*>(widget) != nullptr;
    EXPECT_EQ(aboutWindows, 1);
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
}

TEST_F(AboutFormTest, EnterSpaceAndCloseButtonEndTheShowing)
{
    ShowMainForm();
    struct Case {
        const char* how;
        std::function<void()> close;
        int result;
    };
    // Return goes to the dialog itself and so depends on OK being the default button, while Space
    // goes straight to the button. close() takes QDialog's reject path, hence the different
    // result.
    const Case table[] = {
        {"Enter", [] { QTest::keyClick(AboutForm, Qt::Key_Return); }, QDialog::Accepted},
        {"Space on OK", [] { QTest::keyClick(AboutForm->OKButton, Qt::Key_Space); }, QDialog::Accepted},
        {"close button", [] { AboutForm->close(); }, QDialog::Rejected},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.how);
        WhileAboutShows([&] {
            // A widget has the focus only while its window is active, so activation comes first.
            // These checks are EXPECT, not ASSERT, so that `close` still runs when one fails.
            EXPECT_TRUE(QTest::qWaitForWindowActive(AboutForm));
            EXPECT_TRUE(AboutForm->OKButton->hasFocus());
            c.close();
        });
        EXPECT_FALSE(AboutForm->isVisible());
        // The result can be read after the showing because the dialog is hidden, not deleted.
        EXPECT_EQ(AboutForm->result(), c.result);
    }
    // Nothing changed in the main window.
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_EQ(MainForm->ConnectionStatusLabel->text(), "Disconnected");
}

TEST_F(AboutFormTest, CentredFirstThenWhereTheUserLeftIt)
{
    ShowMainForm();
    WhileAboutShows([] {
        const QPoint centre = AboutForm->screen()->availableGeometry().center();
        // Centres are integers, so halving an odd size can be off by a pixel on each axis; a
        // distance of 2 allows one in x and one in y.
        EXPECT_LE((AboutForm->frameGeometry().center() - centre).manhattanLength(), 2);
        // Position and size both differ from the start values (centred, 472 by 428), so a second
        // centring or a reset of the size would show in the next showing.
        AboutForm->move(17, 23);
        AboutForm->resize(520, 460);
        AboutForm->OKButton->click();
    });
    WhileAboutShows([] {
        EXPECT_EQ(AboutForm->pos(), QPoint(17, 23));
        EXPECT_EQ(AboutForm->size(), QSize(520, 460));
        AboutForm->OKButton->click();
    });
}

TEST_F(AboutFormTest, ContentsPlacesAndPlainLabels)
{
    // Creates the window directly, without the main window's first paint; it is never shown here,
    // and the geometry is read from the hidden window.
    CreateAboutForm();
    EXPECT_EQ(AboutForm->windowTitle(), "About");
    EXPECT_EQ(AboutForm->size(), QSize(472, 428));
    EXPECT_FALSE(AboutForm->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(AboutForm->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(AboutForm->windowFlags() & Qt::WindowCloseButtonHint);

    // The rectangles are relative to each widget's parent, not to the window. Adding them up gives
    // window positions, as the look test does with 8 + 8 for Panel2.
    const std::pair<QWidget*, QRect> places[] = {
        {AboutForm->OKButton, {200, 386, 75, 25}},
        {AboutForm->Panel1, {8, 0, 457, 361}},
        {AboutForm->Image1, {8, 8, 443, 233}},
        {AboutForm->Panel2, {8, 269, 443, 83}},
    };
    for (auto [widget, rect] : places)
        EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();

    EXPECT_EQ(AboutForm->ProductNameVersion->text(), "Tavlore 6.19");
    EXPECT_EQ(AboutForm->Label1->text(), "Check for new versions:");
    EXPECT_EQ(AboutForm->Comments1->text(), "Support:");
    EXPECT_EQ(AboutForm->OKButton->text(), "Ok");
    EXPECT_TRUE(AboutForm->OKButton->isDefault());
    const std::pair<QLabel*, QPoint> labels[] = {
        {AboutForm->ProductNameVersion, {8, 8}}, {AboutForm->Copyright, {269, 9}},  {AboutForm->Label1, {8, 48}},
        {AboutForm->WebsiteLink, {8, 62}},       {AboutForm->Comments1, {269, 48}}, {AboutForm->EmailLink, {269, 62}},
    };
    for (auto [label, place] : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->pos(), place);
        // Plain text keeps Qt from reading a label as markup, which its default automatic format
        // could do.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);
        EXPECT_FALSE(label->openExternalLinks());
        // Sized to its one line of text, inside the panel.
        EXPECT_EQ(label->size(), label->sizeHint());
        // QRect::right() is the last column inside the rectangle, so the limit in the 443 wide
        // panel is 442.
        EXPECT_LE(label->geometry().right(), AboutForm->Panel2->width() - 1);
    }

    // The banner: 443 by 221 with alpha, drawn whole in the image area.
    const QPixmap banner = AboutForm->Image1->pixmap();
    EXPECT_EQ(banner.size(), QSize(443, 221));
    EXPECT_TRUE(banner.hasAlphaChannel());
    // The banner fills the 443 width exactly and is 12 pixels lower than the 233 high area, so
    // centring leaves 6 above and 6 below.
    EXPECT_EQ(AboutForm->Image1->alignment(), Qt::AlignCenter);

    // OK is the only control that takes the focus.
    for (QWidget* widget : AboutForm->findChildren<QWidget*>())
        if (widget != AboutForm->OKButton) {
            EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->objectName().toStdString();
        }
}

TEST_F(AboutFormTest, ResizingMovesNoControl)
{
    CreateAboutForm();
    // findChildren goes down through all levels, so controls inside the panels are recorded as
    // well.
    QList<std::pair<QWidget*, QRect>> before;
    for (QWidget* widget : AboutForm->findChildren<QWidget*>())
        before << std::pair{widget, widget->geometry()};
    // One size larger than the designed 472 by 428, one smaller, then the designed size again.
    // Each is compared with the places recorded before the first resize.
    for (QSize size : {QSize(700, 600), QSize(300, 200), QSize(472, 428)}) {
        AboutForm->resize(size);
        QApplication::processEvents();
        for (auto [widget, rect] : before)
            EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
    }
}

TEST_F(AboutFormTest, ShowsTheApplicationWideLook)
{
    ShowMainForm();
    QImage picture;
    WhileAboutShows([&] {
        // Taken during the showing, since the window is hidden again once WhileAboutShows returns.
        // The pixel positions used below match widget coordinates only at a device-pixel ratio of
        // 1.
        picture = AboutForm->grab().toImage();
        AboutForm->OKButton->click();
    });
    ASSERT_FALSE(picture.isNull());
    // Slate grey around the panels, the panels' fill, and white label text.
    const QColor window(0x2E, 0x3B, 0x42);
    const QColor panel(0x37, 0x47, 0x4F);
    int windowLike = 0;
    // All three points lie below Panel1, which ends at y 360, and outside the OK button, which
    // covers x 200 to 274 and y 386 to 410.
    for (QPoint p : {QPoint(3, 380), QPoint(100, 400), QPoint(400, 370)})
        windowLike += picture.pixelColor(p) == window;
    EXPECT_EQ(windowLike, 3);
    // Panel1's x 8, Panel2's x 8 and 200 more give x 216; y is 269 + 40 = 309. Inside Panel2 that
    // is (200, 40), left of the second label column at 269 and above the row at 48.
    EXPECT_EQ(picture.pixelColor(8 + 8 + 200, 269 + 40), panel);
    const QImage label = AboutForm->ProductNameVersion->grab().toImage();
    int white = 0;
    // Counts bright pixels instead of comparing a picture, so the test does not depend on the
    // exact shapes of the font.
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x)
            white += label.pixelColor(x, y).lightness() > 230;
    EXPECT_GT(white, 10);
    // The colours must come from the application, so the window carries no style sheet of its own.
    EXPECT_TRUE(AboutForm->styleSheet().isEmpty());
}
