// The Qt wake-up of the main-thread hand-over: a procedure handed over from
// another thread runs on the main thread while the event loop runs, and the
// other thread gets its result (or its exception) back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "QtMainThreadHandOver.h"
#include "Synchronize.h"

TEST(QtHandOverTest, OtherThreadsRunTheirProceduresOnTheEventLoop)
{
    InstallQtMainThreadHandOver();
    QThread* const mainThread = QThread::currentThread();
    int ranOnMain = 0;
    std::string carriedBack;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            TThread::Synchronize(nullptr, [&] { ranOnMain += QThread::currentThread() == mainThread; });
        try {
            TThread::Synchronize(nullptr, [] { throw std::runtime_error("failed on the main thread"); });
        } catch (const std::runtime_error& error) {
            carriedBack = error.what();
        }
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    const int result = QApplication::exec();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ranOnMain, 3);
    EXPECT_EQ(carriedBack, "failed on the main thread");
}

// A queued call that opens a nested event loop (a dialog) strands none of
// the calls queued behind it: the nested loop runs them.
TEST(QtHandOverTest, CallsQueuedBehindOneThatRunsANestedLoopRunInThatLoop)
{
    InstallQtMainThreadHandOver();
    bool secondRan = false;
    bool secondRanInsideFirst = false;
    // Both queued before the loop runs, so one wake-up brings them.
    TThread::Queue(nullptr, [&] {
        QEventLoop nested;
        QTimer::singleShot(2000, &nested, &QEventLoop::quit);  // bounded
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (secondRan)
                nested.quit();
        });
        poll.start(10);
        nested.exec();
        secondRanInsideFirst = secondRan;
    });
    TThread::Queue(nullptr, [&] { secondRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondRan; }, 3000));
    EXPECT_TRUE(secondRanInsideFirst);
}
