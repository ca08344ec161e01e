// The real program: a start-up that cannot open its platform ends with 217
// and one line on standard error; a running program asked to end closes its
// window and ends with 0 after FormDestroy ran once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TETHER_LOOPBACK_ONLY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

QStringList Lines(const QByteArray& output)
{
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(StartupTest, UnusablePlatformEndsWith217AndOneLine)
{
    struct Case {
        const char* what;
        QString platform;
        bool withoutDisplay;
    };
    const Case table[] = {
        {"missing platform plugin", "nonexistent-plugin", false},
        {"X11 without a display", "xcb", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        if (c.withoutDisplay) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVLORE_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 217);
        const QStringList lines = Lines(program.readAllStandardError());
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("tavlore: start-up failed: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains("platform plugin")) << lines[0].toStdString();
    }
}

TEST(StartupTest, TerminationSignalClosesTheWindowAndEndsWithZero)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavlore.lifecycle.debug=true"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVLORE_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray errors;
        for (int waited = 0; !errors.contains("FormShow") && waited < 100; ++waited) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains("FormShow")) << errors.toStdString();
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        ASSERT_TRUE(program.waitForFinished(10000));
        errors += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(errors.count("tavlore.lifecycle: FormShow"), 1) << errors.toStdString();
        EXPECT_EQ(errors.count("tavlore.lifecycle: FormDestroy"), 1) << errors.toStdString();
    }
}
