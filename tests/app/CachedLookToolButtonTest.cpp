// The command panel's tool buttons draw each look once and copy it after:
// in every state the window shows exactly the pixels Qt's own painting
// gives, on the first paint of a look and on every one after it.
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <cmath>
#include <functional>
#include <string_view>

#include "CachedLookToolButton.h"
#include "FormsFixture.h"

namespace {

class PaintCount : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class CachedLookToolButtonTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        ShowMainForm();
    }

    // The panel as the window shows it, painted now: every button paints.
    static QImage PanelOnScreen()
    {
        PaintCount paints;
        for (CachedLookToolButton* button : PanelButtons()) {
            button->installEventFilter(&paints);
            button->update();
        }
        MainForm->ImageControlPanel->repaint();
        EXPECT_EQ(paints.Count, 4) << "the panel's buttons were not all painted";
        const QRect panel(MainForm->ImageControlPanel->mapTo(MainForm, QPoint()), MainForm->ImageControlPanel->size());
        return MainForm->screen()
            ->grabWindow(MainForm->winId(), panel.x(), panel.y(), panel.width(), panel.height())
            .toImage();
    }

    static std::vector<CachedLookToolButton*> PanelButtons()
    {
        return {static_cast<CachedLookToolButton*>(MainForm->PreviousImageButton),
                static_cast<CachedLookToolButton*>(MainForm->StartSlideShowButton),
                static_cast<CachedLookToolButton*>(MainForm->StopSlideShowButton),
                static_cast<CachedLookToolButton*>(MainForm->NextImageButton)};
    }

    static bool WholePixelRatio()
    {
        const qreal ratio = MainForm->devicePixelRatio();
        return ratio == std::floor(ratio);
    }

    static void SetLooksCached(bool cached)
    {
        for (CachedLookToolButton* button : PanelButtons())
            button->SetLookCached(cached);
    }
};

struct State {
    const char* Name;
    std::function<void(QToolButton* next)> Apply;
};

// Back to the normal state.
void Reset(QToolButton* next)
{
    next->setDown(false);
    next->setAttribute(Qt::WA_UnderMouse, false);
    next->clearFocus();
    MainForm->setAttribute(Qt::WA_KeyboardFocusChange, false);
    MainForm->ImageControlPanel->setEnabled(true);
    MainForm->SetSlideShowShowing(false);
    QApplication::setActiveWindow(MainForm);
    QApplication::processEvents();
}

TEST_F(CachedLookToolButtonTest, EveryStateShowsQtsOwnPixels)
{
    const State states[] = {
        {"normal", [](QToolButton*) {}},
        {"hover", [](QToolButton* next) { next->setAttribute(Qt::WA_UnderMouse, true); }},
        {"pressed", [](QToolButton* next) { next->setDown(true); }},
        {"pressed under the pointer",
         [](QToolButton* next) {
             next->setAttribute(Qt::WA_UnderMouse, true);
             next->setDown(true);
         }},
        {"keyboard focus",
         [](QToolButton* next) {
             MainForm->setAttribute(Qt::WA_KeyboardFocusChange, true);
             next->setFocus(Qt::TabFocusReason);
         }},
        {"focus and pressed",
         [](QToolButton* next) {
             next->setFocus(Qt::TabFocusReason);
             next->setDown(true);
         }},
        {"Stop on, Start off", [](QToolButton*) { MainForm->SetSlideShowShowing(true); }},
        {"command group greyed", [](QToolButton*) { MainForm->ImageControlPanel->setEnabled(false); }},
        {"window inactive", [](QToolButton*) { QApplication::setActiveWindow(nullptr); }},
    };
    QToolButton* next = MainForm->NextImageButton;
    // Qt's own painting of each state.
    SetLooksCached(false);
    std::vector<QImage> qt;
    for (const State& state : states) {
        state.Apply(next);
        QApplication::processEvents();
        qt.push_back(PanelOnScreen());
        Reset(next);
    }
    // The looks: drawn in the first round, copied in the second; each state
    // from its own look.
    SetLooksCached(true);
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(states); ++i) {
            states[i].Apply(next);
            QApplication::processEvents();
            ASSERT_EQ(next->hasFocus(), std::string_view(states[i].Name).find("focus") != std::string_view::npos);
            EXPECT_TRUE(PanelOnScreen() == qt[i])
                << states[i].Name << ", round " << round << ": the panel differs from Qt's painting";
            // At a fractional pixel ratio the buttons paint as Qt does.
            for (CachedLookToolButton* button : PanelButtons())
                EXPECT_EQ(button->testAttribute(Qt::WA_OpaquePaintEvent), WholePixelRatio())
                    << states[i].Name << ": " << button->objectName().toStdString() << " did not paint from its looks";
            Reset(next);
        }
    }
    // Each state but the last looks other than the normal one: none was
    // missed (an inactive window looks as an active one).
    for (std::size_t i = 1; i + 1 < std::size(states); ++i)
        EXPECT_FALSE(qt[i] == qt[0]) << states[i].Name << " looks like the normal state";
}

TEST_F(CachedLookToolButtonTest, LookKeyedOnAPropertyIsDrawnAgainWhenThePropertyChanges)
{
    // Connect's searching look, given to Next: the sheet keys it on the
    // look's name and the "searching" property.
    QToolButton* next = MainForm->NextImageButton;
    next->setProperty("styleLookup", QStringLiteral("refreshtoolbutton"));
    next->style()->unpolish(next);
    next->style()->polish(next);
    const QImage before = PanelOnScreen();
    next->setProperty("searching", true);
    next->style()->unpolish(next);
    next->style()->polish(next);
    const QImage searching = PanelOnScreen();
    EXPECT_FALSE(searching == before) << "the searching look was not drawn";
    SetLooksCached(false);
    EXPECT_TRUE(PanelOnScreen() == searching) << "the searching look differs from Qt's painting";
}

TEST_F(CachedLookToolButtonTest, ButtonOnAPanelThatIsNotOpaquePaintsAsQtDoes)
{
    if (!WholePixelRatio())
        GTEST_SKIP() << "the buttons keep no looks at a fractional pixel ratio";
    QToolButton* next = MainForm->NextImageButton;
    PanelOnScreen();
    ASSERT_TRUE(next->testAttribute(Qt::WA_OpaquePaintEvent));
    // Already the first paint after the change, in which the panel painted
    // nothing behind the buttons.
    MainForm->ImageControlPanel->setAutoFillBackground(false);
    const QImage drawn = PanelOnScreen();
    EXPECT_FALSE(next->testAttribute(Qt::WA_OpaquePaintEvent));
    SetLooksCached(false);
    EXPECT_TRUE(PanelOnScreen() == drawn);
    MainForm->ImageControlPanel->setAutoFillBackground(true);
}

}  // namespace
