#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <QTest>

#include "About.h"
#include "ErrorDisplay.h"
#include "Main.h"
#include "QtTestPrinting.h"
#include "Startup.h"

// Creates the main window as start-up does (the About window follows its
// first paint), captures what the error display would show and counts
// the main window's lifecycle events.
class FormsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        errors_.clear();
        lifecycle_.clear();
        SetErrorDisplayForTests([](const QString& message) { errors_ << message; });
        QLoggingCategory::setFilterRules(QStringLiteral("tavlore.lifecycle.debug=true"));
        previousHandler_ = qInstallMessageHandler(&FormsFixture::Record);
        CreateForms();
        ASSERT_NE(MainForm, nullptr);
    }

    void TearDown() override
    {
        DestroyForms();
        qInstallMessageHandler(previousHandler_);
        QLoggingCategory::setFilterRules(QString());
        SetErrorDisplayForTests({});
    }

    // Shows the main window and waits until it is the active window, so that
    // keyboard shortcuts reach it.
    void ShowMainForm()
    {
        MainForm->show();
        MainForm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    }

    static int LifecycleCount(const QString& event) { return static_cast<int>(lifecycle_.count(event)); }

    static inline QStringList errors_;
    static inline QStringList lifecycle_;

private:
    static void Record(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "tavlore.lifecycle")
            lifecycle_ << message;
    }

    QtMessageHandler previousHandler_ = nullptr;
};
