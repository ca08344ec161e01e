#pragma once

// The main window with its viewer link, shown on the offscreen platform, and
// sample viewers in the same process on the same isolated settings.

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ErrorDisplay.h"
#include "Main.h"
#include "QtTestPrinting.h"
#include "SampleViewer.h"
#include "remote/ColonList.h"
#include "tether/TetheringSettings.h"

namespace tavlore::test {

// Processes Qt events (and so the main-thread hand-over) until `condition`
// holds or `limitMs` passes; returns whether it holds.
inline bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    return QTest::qWaitFor(condition, limitMs);
}

class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetErrorDisplayForTests([this](const QString& message) { errors.push_back(message); });
        SetMessageDisplayForTests([this](const QString& message) { messages.push_back(message); });
        form = std::make_unique<TMainForm>();
        form->show();
    }

    void TearDown() override
    {
        form.reset();
        viewers.clear();
        SetErrorDisplayForTests(nullptr);
        SetMessageDisplayForTests(nullptr);
    }

    // A started sample viewer on the same settings as the window.
    viewer::SampleViewer& StartViewer(const std::function<void(viewer::ViewerOptions&)>& adjust = {})
    {
        viewer::ViewerOptions options;
        options.Settings = tether::ProcessTetheringSettings();
        options.Log = [](const std::string&) {};
        if (adjust)
            adjust(options);
        viewers.push_back(std::make_unique<viewer::SampleViewer>(options));
        viewers.back()->Start();
        return *viewers.back();
    }

    QString Label() const { return form->ConnectionStatusLabel->text(); }

    // Waits until the remote's work queue has nothing running or waiting:
    // a click has then run to its end, the viewer's reply included.
    bool Settle(int limitMs = 15000)
    {
        return WaitUntil(
            [&] { return !form->Controller->RemoteWork.Busy() && form->Controller->RemoteWork.Queued() == 0; },
            limitMs);
    }

    // Clicks a control and waits until its command has ended.
    void Press(QAbstractButton* control)
    {
        control->click();
        ASSERT_TRUE(Settle()) << control->objectName().toStdString() << ": the command did not end";
    }
    int RemoteProfileCount() const { return form->Controller->TetheringManager1->RemoteProfiles().Count(); }

    // Presses Connect and waits until the viewer reports its subscription
    // and the window shows the image list that the viewer sends with it.
    bool ConnectTo(viewer::SampleViewer& viewer, int subscriptions = 1)
    {
        form->ConnectButton->click();
        // The list arrives with the subscription; its update ends with the
        // settings fetch.
        return WaitUntil([&] {
                   return viewer.Subscriptions() >= subscriptions && Label() == "Connected" && ShowsImageListOf(viewer);
               }) &&
               Settle();
    }

    // A viewer linked to the window, its first list and settings taken in,
    // with the label left alone by the timer from now on.
    viewer::SampleViewer& LinkedViewer(const std::function<void(viewer::ViewerOptions&)>& adjust = {})
    {
        viewer::SampleViewer& viewer = StartViewer(adjust);
        EXPECT_TRUE(ConnectTo(viewer));
        form->CheckConnectionTimer->stop();
        EXPECT_TRUE(Settle());
        return viewer;
    }

    // A control of the window by its name.
    QAbstractButton* Control(const char* name) const { return form->findChild<QAbstractButton*>(name); }

    // Shows the window and waits until it is active, so that the keyboard
    // focus works as a person meets it.
    void ActivateWindow()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    bool ShowsImageListOf(viewer::SampleViewer& viewer) const
    {
        QStringList lines;
        for (const std::string& item : remote::SplitColonList(viewer.ImageListText()).ToStrings())
            lines << QString::fromStdString(item);
        return form->Memo1->toPlainText() == lines.join(QLatin1Char('\n'));
    }

    std::unique_ptr<TMainForm> form;
    std::vector<std::unique_ptr<viewer::SampleViewer>> viewers;
    std::vector<QString> errors;    // what the error display would have shown
    std::vector<QString> messages;  // what ShowMessage would have shown
};

}  // namespace tavlore::test
