// The main window: initial state, layout at the designed size, size limits,
// access keys, focus order, accessible names, the radio group and the look.
#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

#include "FormsFixture.h"

namespace {

// Looks through all levels below the main window by object name. A missing name and a widget of
// another class both give null. EXPECT records the failure but does not stop the test, so a caller
// that must survive it asserts on the result before using it.
template <class T>
T* Child(const char* name)
{
    T* widget = MainForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString AccessibleName(QWidget* widget)
{
    // The interface stays owned by Qt and must not be deleted here. Without one the name is an
    // empty string, which then fails the caller's comparison.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Share of the pixels of `image` inside `area` that are close to `colour`.
double ShareNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 12)
{
    int near = 0;
    int total = 0;
    // bottom() and right() are the last row and column inside the rectangle, hence <=. The area
    // must lie within the image, because every point visited counts in the total.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ++total;
            // Each channel is compared on its own. With tolerance 4, a wanted red of 0x2E (46)
            // accepts 42 to 50, and one channel out of range rejects the pixel.
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                ++near;
        }
    // An empty area gives 0.0 instead of a division by zero.
    return total == 0 ? 0.0 : static_cast<double>(near) / total;
}

}  // namespace

using MainFormTest = FormsFixture;

TEST_F(MainFormTest, InitialStateOfEveryControl)
{
    struct Expected {
        const char* name;
        QString text;
        bool enabled;
        // Empty means that the checked state is not compared, which suits the plain push and tool
        // buttons.
        std::optional<bool> checked;
    };
    const Expected table[] = {
        {"ConnectButton", "Connect", true, {}},
        {"PreviousImageButton", "Previous image", true, {}},
        {"StartSlideShowButton", "Start slide show", true, {}},
        {"StopSlideShowButton", "Stop slide show", false, {}},
        {"NextImageButton", "Next image", true, {}},
        {"AutoChangeImageItemCheckBox", "Auto Change Image", true, true},
        {"TurnRadioButton", "Turn", true, false},
        {"RandomRadioButton", "Random", true, false},
        {"ShuffleRadioButton", "Shuffle", true, false},
        {"ReverseRadioButton", "Reverse", true, false},
        {"MarkImageButton", "&Mark Image", true, {}},
        {"RotateBackToOriginalButton", "Rotate Back To &Original", true, {}},
        {"RotateCWButton", "Rotate &CW", true, {}},
        {"RotateCCWButton", "Rotate CC&W", true, {}},
        {"ToggleFullScreenButton", "F&ull Screen View", true, {}},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.name);
        // QAbstractButton is the common base of tool buttons, push buttons, the check box and the
        // radio buttons, so one lookup serves the whole table.
        auto* button = Child<QAbstractButton>(expected.name);
        ASSERT_NE(button, nullptr);
        // The raw text is compared, "&" included, because the mark decides the access key: "Rotate
        // CC&W" answers to Alt+W.
        EXPECT_EQ(button->text(), expected.text);
        EXPECT_EQ(button->isEnabled(), expected.enabled);
        if (expected.checked) {
            EXPECT_EQ(button->isChecked(), *expected.checked);
        }
    }

    EXPECT_EQ(MainForm->windowTitle(), "Tavlore");
    EXPECT_EQ(MainForm->ConnectionStatusLabel->text(), "Disconnected");
    EXPECT_FALSE(MainForm->FullScreenVisible);
    EXPECT_TRUE(MainForm->ImageControlPanel->isEnabled());

    // The text box: read-only, word wrap, one empty line.
    EXPECT_TRUE(MainForm->Memo1->isReadOnly());
    EXPECT_EQ(MainForm->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // An empty document still has one block, so the count is 1 and not 0; the text check after it
    // rules out a block with content.
    EXPECT_EQ(MainForm->Memo1->document()->blockCount(), 1);
    EXPECT_EQ(MainForm->Memo1->toPlainText(), "");

    // Menu bar.
    EXPECT_EQ(MainForm->FileItem->title(), "&File");
    EXPECT_EQ(MainForm->FileExit->text(), "E&xit");
    EXPECT_EQ(MainForm->HelpItem->title(), "&Help");
    EXPECT_EQ(MainForm->HelpAbout->text(), "About");
}

TEST_F(MainFormTest, LayoutAtTheDesignedSize)
{
    ShowMainForm();
    EXPECT_EQ(MainForm->centralWidget()->size(), TMainForm::DesignedClientSize);

    struct Place {
        const char* name;
        QRect rect;  // in its parent
    };
    // The heights add up. Header 46 and scroll box 474 make 520. Inside the box, 225 + 46 + 98
    // reaches 369, and LeftListBox runs from 421 to 474, which leaves the empty band that the
    // colour test samples. The image buttons step by 51: 46 wide plus a gap of 5. A change to one
    // height moves the places below it.
    const Place table[] = {
        {"Header", {0, 0, 1100, 46}},
        {"VertScrollBox1", {0, 46, 1100, 474}},
        {"Memo1", {0, 0, 1100, 225}},
        {"ImageControlPanel", {0, 225, 1100, 46}},
        {"OptionsListBox", {0, 271, 1100, 98}},
        {"LeftListBox", {0, 421, 1100, 53}},
        {"PreviousImageButton", {0, 0, 46, 46}},
        {"StartSlideShowButton", {51, 0, 46, 46}},
        {"StopSlideShowButton", {102, 0, 46, 46}},
        {"NextImageButton", {153, 0, 46, 46}},
        {"ConnectButton", {1054, 0, 46, 46}},
        {"AutoChangeImageItem", {0, 3, 1100, 46}},
        {"TurnRandomShuffleReverseItem", {0, 49, 1100, 46}},
    };
    for (const Place& place : table) {
        SCOPED_TRACE(place.name);
        auto* widget = Child<QWidget>(place.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), place.rect);
    }

    // The status label: left margin 5, at least its designed 124 by 46.
    EXPECT_EQ(MainForm->ConnectionStatusLabel->x(), 5);
    EXPECT_GE(MainForm->ConnectionStatusLabel->width(), 124);
    EXPECT_EQ(MainForm->ConnectionStatusLabel->height(), 46);

    // Radio buttons: left margin 5, designed widths, side by side.
    int left = 5;
    for (auto [name, width] : {std::pair{"TurnRadioButton", 76}, std::pair{"RandomRadioButton", 96},
                               std::pair{"ShuffleRadioButton", 92}, std::pair{"ReverseRadioButton", 88}}) {
        SCOPED_TRACE(name);
        auto* radio = Child<QRadioButton>(name);
        // `left` carries the running edge: the buttons start at 5, 81, 177 and 269, and the last
        // ends at 357, with no gaps between them.
        EXPECT_EQ(radio->geometry(), QRect(left, 0, width, 46));
        left += width;
    }

    // The button row: five cells of the same size side by side, each filled
    // by its button.
    int previousRight = -1;
    for (const char* name : {"MarkImageListItem", "RotateBackToOriginalListItem", "RotateCWListItem",
                             "RotateCCWListItem", "ToggleFullScreenListItem"}) {
        SCOPED_TRACE(name);
        auto* cell = Child<QWidget>(name);
        // Accepts 218 to 220, since the five cells share the 1100 pixel width and a row may lose a
        // few pixels to spacing or rounding.
        EXPECT_NEAR(cell->width(), 219, 1);
        EXPECT_EQ(cell->height(), 46);
        // right() is the last column inside a cell, so the next cell must start beyond it.
        // Starting from -1 lets the first cell sit at x 0.
        EXPECT_GT(cell->x(), previousRight);
        previousRight = cell->geometry().right();
        auto* button = cell->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        // Allows up to 6 pixels in each direction for margins between the cell and its button.
        EXPECT_GE(button->width(), cell->width() - 6);
        EXPECT_GE(button->height(), cell->height() - 6);
    }
}

TEST_F(MainFormTest, SizeLimitsClampTheWholeWindowAndThereIsNoMaximize)
{
    ShowMainForm();
    EXPECT_FALSE(MainForm->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(MainForm->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(MainForm->windowFlags() & Qt::WindowCloseButtonHint);

    struct Case {
        QSize asked;
        QSize expected;
    };
    // The sizes include the frame. They cover both limits, a size between them that must stay as
    // asked, and a mixed case where each axis is clamped alone: 1300 comes down to 1150 while 500
    // goes up to 520.
    const Case table[] = {
        {{2000, 2000}, {1150, 550}},
        {{10, 10}, {1100, 520}},
        {{1120, 530}, {1120, 530}},
        {{1300, 500}, {1150, 520}},
    };
    // What the frame adds around the window's own geometry (the offscreen
    // platform draws a thin one).
    const QSize frameExtra = MainForm->frameGeometry().size() - MainForm->size();
    for (const Case& c : table) {
        // resize() takes the size without the frame, so the frame's share is subtracted first. The
        // check below then reads the whole window, frame included.
        MainForm->resize(c.asked - frameExtra);
        QApplication::processEvents();
        EXPECT_EQ(MainForm->frameGeometry().size(), c.expected) << c.asked.width() << "x" << c.asked.height();
    }

    // Taking away the title bar button does not block a maximize from code, so this path is tried
    // separately and must keep the same limits.
    MainForm->showMaximized();
    QApplication::processEvents();
    EXPECT_FALSE(MainForm->isMaximized());
    EXPECT_LE(MainForm->frameGeometry().width(), 1150);
    EXPECT_LE(MainForm->frameGeometry().height(), 550);
}

TEST_F(MainFormTest, ShownCentredInTheWorkArea)
{
    ShowMainForm();
    const QPoint centre = MainForm->screen()->availableGeometry().center();
    // The tolerance covers one pixel of integer rounding on each axis.
    EXPECT_LE((MainForm->frameGeometry().center() - centre).manhattanLength(), 2);
    // The fixture's message handler collects the lifecycle log, so this also catches a show that
    // runs its handler twice.
    EXPECT_EQ(LifecycleCount("FormShow"), 1);
}

TEST_F(MainFormTest, AccessKeysPressTheirButtons)
{
    ShowMainForm();
    // The letters are those marked with "&" in the button texts. Two stand inside a word: W in
    // "Rotate CC&W" and U in "F&ull Screen View".
    const std::pair<Qt::Key, QPushButton*> table[] = {
        {Qt::Key_M, MainForm->MarkImageButton},        {Qt::Key_O, MainForm->RotateBackToOriginalButton},
        {Qt::Key_C, MainForm->RotateCWButton},         {Qt::Key_W, MainForm->RotateCCWButton},
        {Qt::Key_U, MainForm->ToggleFullScreenButton},
    };
    for (auto [key, button] : table) {
        SCOPED_TRACE(button->objectName().toStdString());
        // A fresh spy for each key starts at zero, so a click left over from the previous row is
        // not counted here.
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The key goes to the window, not to the button, so the test passes only if the shortcut
        // finds its button.
        QTest::keyClick(MainForm, key, Qt::AltModifier);
        // An access key presses the button visibly: the click follows shortly.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000));
    }
    // The letter with another modifier presses nothing.
    QSignalSpy clicked(MainForm->MarkImageButton, &QAbstractButton::clicked);
    QTest::keyClick(MainForm, Qt::Key_M, Qt::ControlModifier);
    // A click from an access key arrives with a delay, so checking at once would pass even if one
    // were on its way. The wait gives it time to show up.
    QTest::qWait(300);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(MainFormTest, AltFThenXRunsFileExit)
{
    ShowMainForm();
    QTest::keyClick(MainForm, Qt::Key_F, Qt::AltModifier);
    // The next key is sent to the menu itself, so the menu has to be open first; without it the
    // rest would test nothing.
    ASSERT_TRUE(QTest::qWaitFor([] { return MainForm->FileItem->isVisible(); }, 2000));
    QSignalSpy exit(MainForm->FileExit, &QAction::triggered);
    // Inside an open menu the marked letter works without Alt.
    QTest::keyClick(MainForm->FileItem, Qt::Key_X);
    EXPECT_EQ(exit.count(), 1);
    // The action has to close the window as well as fire, though no application event loop is
    // running here.
    EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(MainFormTest, SelectingARadioButtonClearsTheOthers)
{
    ShowMainForm();
    QRadioButton* radios[] = {MainForm->TurnRadioButton, MainForm->RandomRadioButton, MainForm->ShuffleRadioButton,
                              MainForm->ReverseRadioButton};
    // No radio button is checked at the start. The order jumps back and forth, and the last one is
    // clicked twice, because a second click on the chosen button must leave it checked.
    for (QRadioButton* chosen : {radios[2], radios[0], radios[3], radios[1], radios[1]}) {
        SCOPED_TRACE(chosen->objectName().toStdString());
        QTest::mouseClick(chosen, Qt::LeftButton);
        for (QRadioButton* radio : radios)
            EXPECT_EQ(radio->isChecked(), radio == chosen) << radio->objectName().toStdString();
    }
    // The check box is no part of the group.
    EXPECT_TRUE(MainForm->AutoChangeImageItemCheckBox->isChecked());
}

// Tab walks the window in reading order, top to bottom and left to right,
// as set in the window description; the Stop button is disabled at start.
// The order group is one stop: its selected radio button, or the first
// while none is.
TEST_F(MainFormTest, TabWalksTheWindowInReadingOrder)
{
    ShowMainForm();
    const auto walk = [](Qt::KeyboardModifiers modifiers) {
        MainForm->ConnectButton->setFocus(Qt::TabFocusReason);
        QStringList order;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr || focus == MainForm->ConnectButton)
                break;
            order << focus->objectName();
        }
        return order;
    };
    const QStringList readingOrder = {
        "Memo1",           "PreviousImageButton",         "StartSlideShowButton",
        "NextImageButton", "AutoChangeImageItemCheckBox", "TurnRadioButton",
        "MarkImageButton", "RotateBackToOriginalButton",  "RotateCWButton",
        "RotateCCWButton", "ToggleFullScreenButton",
    };
    EXPECT_EQ(walk(Qt::NoModifier), readingOrder);

    // With Shuffle selected (as a click or the viewer's settings leave it),
    // Tab and Shift+Tab both land on it.
    MainForm->ShuffleRadioButton->setChecked(true);
    QStringList withShuffle = readingOrder;
    withShuffle.replace(withShuffle.indexOf("TurnRadioButton"), "ShuffleRadioButton");
    EXPECT_EQ(walk(Qt::NoModifier), withShuffle);
    QStringList backwards(withShuffle.rbegin(), withShuffle.rend());
    EXPECT_EQ(walk(Qt::ShiftModifier), backwards);
}

TEST_F(MainFormTest, EveryControlHasAnAccessibleName)
{
    const std::pair<const char*, const char*> iconButtons[] = {
        {"ConnectButton", "Connect"},
        {"PreviousImageButton", "Previous image"},
        {"StartSlideShowButton", "Start slide show"},
        {"StopSlideShowButton", "Stop slide show"},
        {"NextImageButton", "Next image"},
    };
    for (auto [name, label] : iconButtons) {
        SCOPED_TRACE(name);
        auto* button = Child<QToolButton>(name);
        // These buttons show only a symbol, so the tool tip and the accessible name are the only
        // places where a user finds the words.
        EXPECT_EQ(button->toolTip(), label);
        EXPECT_EQ(AccessibleName(button), label);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(button->icon().isNull());
    }
    // Every other control offers its visible text (without the "&").
    for (QAbstractButton* button : MainForm->findChildren<QAbstractButton*>()) {
        // The icon buttons were checked above against their own table.
        if (qobject_cast<QToolButton*>(button))
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        // For example, "F&ull Screen View" has to be offered as "Full Screen View".
        EXPECT_EQ(AccessibleName(button), QString(button->text()).remove(QLatin1Char('&')));
    }
    EXPECT_EQ(AccessibleName(MainForm->ConnectionStatusLabel), "Disconnected");
}

TEST_F(MainFormTest, SlateGreyLookWithWhiteText)
{
    ShowMainForm();
    const QImage window = MainForm->grab().toImage();
    // The grab starts at the top of the window, above the central widget, so its y is added to
    // every position taken from the layout.
    const int top = MainForm->centralWidget()->y();
    // The empty band between the options box and the button row shows the
    // window's slate grey; the panel its own fill.
    EXPECT_GT(ShareNear(window, QRect(600, top + 46 + 380, 400, 30), QColor(0x2E, 0x3B, 0x42), 4), 0.95);
    // Stays clear of the buttons in the panel: x 300 to 999 lies between NextImageButton, which
    // ends at 198, and ConnectButton at 1054. In the scroll box the rows are 235 to 259, inside
    // the panel's 225 to 270.
    EXPECT_GT(ShareNear(window, QRect(300, top + 46 + 235, 700, 25), QColor(0x37, 0x47, 0x4F), 4), 0.95);
    // The status label's text is white.
    const QImage label = MainForm->ConnectionStatusLabel->grab().toImage();
    // Glyphs cover little of the label and their edges are blended, so a small share with a wide
    // tolerance is enough.
    EXPECT_GT(ShareNear(label, label.rect(), Qt::white, 30), 0.03);
}

// The symbols come from PNG files drawn at build time for each common
// device-pixel ratio: every ratio gets a picture of exactly its device size
// (drawn for it, not scaled from another), and one between the drawn scales
// is scaled down from the next larger drawing.
TEST_F(MainFormTest, SymbolsAreDrawnForEachDevicePixelRatio)
{
    // Both sides of each comparison are converted to one pixel format, so that only the picture
    // matters and not how the file or the icon stores it.
    const auto drawing = [](const QString& file) {
        return QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QIcon play = MainForm->StartSlideShowButton->icon();
    // The ratios up to 4.0 give 24, 30, 36, 42, 48, 60, 72 and 96 pixels. The last, 1.1, gives
    // 26.4, rounded to 26, and stands for a scale without a drawing.
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 1.1}) {
        SCOPED_TRACE(ratio);
        const QImage picture = play.pixmap(QSize(24, 24), ratio).toImage();
        const int pixels = qRound(24 * ratio);
        EXPECT_EQ(picture.size(), QSize(pixels, pixels));
        const QString file = QStringLiteral(":/icons/play-%1.png").arg(pixels);
        // For 1.1 the file must be absent; otherwise the case would no longer exercise scaling.
        // Its picture is then checked for size only.
        EXPECT_EQ(QFile::exists(file), ratio != 1.1);
        if (ratio != 1.1) {
            // Equality pixel by pixel shows that the file was used as it is, since a scaled
            // picture of the same size would differ.
            EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawing(file));
        }
    }
    // Ratio 2.0 asks for 48 pixels, hence the file with 48 in its name.
    const QImage disabled = play.pixmap(QSize(24, 24), 2.0, QIcon::Disabled).toImage();
    EXPECT_EQ(disabled.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              drawing(QStringLiteral(":/icons/play-disabled-48.png")));
    // If both drawings were alike, the check above could not tell the disabled picture from the
    // normal one.
    EXPECT_NE(drawing(QStringLiteral(":/icons/play-48.png")), drawing(QStringLiteral(":/icons/play-disabled-48.png")));
}

TEST_F(MainFormTest, DisabledStopButtonLooksDisabled)
{
    ShowMainForm();
    const QImage stop = MainForm->StopSlideShowButton->grab().toImage();
    const QImage start = MainForm->StartSlideShowButton->grab().toImage();
    // Comparing with exactly 0.0 works because the share is zero only when no pixel matched. With
    // tolerance 30, a pixel counts as white when all its channels are 225 or more.
    EXPECT_EQ(ShareNear(stop, stop.rect(), Qt::white, 30), 0.0);
    // The enabled neighbour goes through the same measure, which shows that the zero above comes
    // from the disabled look and not from a measure that never finds white.
    EXPECT_GT(ShareNear(start, start.rect(), Qt::white, 30), 0.02);
}

// The command panel, filled from its palette so that Qt knows it opaque,
// looks as the style sheet alone paints it.
TEST_F(MainFormTest, OpaquePanelLooksAsTheStyleSheetPaintsIt)
{
    ShowMainForm();
    ASSERT_TRUE(MainForm->ImageControlPanel->autoFillBackground());
    const QImage opaque = MainForm->grab().toImage();
    MainForm->ImageControlPanel->setAutoFillBackground(false);
    EXPECT_EQ(MainForm->grab().toImage(), opaque);
}
