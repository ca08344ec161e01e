// The real program: --help and --version print and end with 0, a faulty
// command line ends with 2; a start-up that cannot open its platform or
// finds its config file refused ends with 217 and one line on standard
// error (and shows it in a message box when a display is there); a running
// program asked to end closes its window and ends with 0 after FormDestroy
// ran once, on one core as on several (the font configuration is loaded on a
// second core where there is one); its windows' PNG files are read without
// loading an image-format plug-in.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "ErrorDisplay.h"
#include "StartupFailure.h"

namespace {

// The environment the child programs start with: this process's own, on the offscreen platform so
// that no display is needed. QT_LOGGING_RULES is removed because inherited rules could add log
// lines to standard error, which most tests here compare closely. A caller changes single entries
// afterwards, as insert replaces a value already there.
QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TETHER_LOOPBACK_ONLY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

// Splits captured output into lines. Empty parts are skipped, so the newline that ends the output
// adds no entry: "a\n" gives one line and empty output gives none.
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
    // The first row names a plugin that cannot be found; the second names a real one and takes its
    // display away. Both must end in the same way.
    const Case table[] = {
        {"missing platform plugin", "nonexistent-plugin", false},
        {"X11 without a display", "xcb", true},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        if (c.withoutDisplay) {
            // The tests may themselves run on a desktop or under xvfb. With an inherited display
            // left in place the program could start normally and run until the wait below times
            // out.
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVLORE_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(20000));
        // Qt's own answer to an unusable platform plugin is qFatal, which aborts and would show up
        // here as CrashExit. A normal exit with 217 shows that the program dealt with the failure
        // itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 217);
        const QStringList lines = Lines(program.readAllStandardError());
        // An assertion that stops the test, because the checks below index lines[0].
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("tavlore: start-up failed: ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains("platform plugin")) << lines[0].toStdString();
    }
}

TEST(StartupTest, TerminationSignalClosesTheWindowAndEndsWithZero)
{
    cpu_set_t allCores;
    CPU_ZERO(&allCores);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allCores, &allCores), 0);
    struct Case {
        int signalNumber;
        bool oneCore;  // the program may run on the first allowed core only
    };
    const Case table[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const Case& c : table) {
        SCOPED_TRACE(c.oneCore ? "one core" : "every core");
        const int signalNumber = c.signalNumber;
        SCOPED_TRACE(signalNumber);
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavlore.lifecycle.debug=true"));
        QProcess program;
        program.setProcessEnvironment(environment);
        if (c.oneCore)
            program.setChildProcessModifier([&allCores] {
                cpu_set_t one;
                CPU_ZERO(&one);
                for (int core = 0; core < CPU_SETSIZE; ++core)
                    if (CPU_ISSET(core, &allCores)) {
                        CPU_SET(core, &one);
                        break;
                    }
                ::sched_setaffinity(0, sizeof one, &one);
            });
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

TEST(StartupTest, WindowsAreMadeWithoutLoadingAnImageFormatPlugin)
{
    // Qt asks every image-format plug-in before it reads a PNG file itself;
    // the main window, its first paint and the hidden About window read
    // PNG files only and load none of them. On a screen with room for the
    // window: on a smaller one its content can move into a scroll area once
    // a window manager has framed it, after the first frame, and is polished
    // again, which loads them.
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + QStringLiteral(TAVLORE_OFFSCREEN_SCREEN));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavlore.lifecycle.debug=true"));
    environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAVLORE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray errors;
    for (int waited = 0; !errors.contains("FirstPaint") && waited < 100; ++waited) {
        program.waitForReadyRead(100);
        errors += program.readAllStandardError();
    }
    ASSERT_TRUE(errors.contains("FirstPaint")) << errors.toStdString();
    // The About window is made right after the first paint.
    for (int waited = 0; waited < 5; ++waited) {
        program.waitForReadyRead(100);
        errors += program.readAllStandardError();
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    errors += program.readAllStandardError();
    EXPECT_TRUE(errors.contains("plugins/platforms/")) << "the plug-in log is missing";
    for (const QString& line : Lines(errors))
        EXPECT_FALSE(line.contains("/imageformats/") && line.contains("loaded library")) << line.toStdString();
}

TEST(StartupTest, HelpAndVersionPrintAndEndWithZeroAndAFaultyCommandLineWithTwo)
{
    struct Case {
        QStringList arguments;
        int exitCode;
        QString output;  // the start of standard output
        QString error;   // all of standard error
    };
    const Case table[] = {
        {{"--help"}, 0, "Usage: tavlore [--help] [--version]\n", ""},
        {{"-h"}, 0, "Usage: tavlore [--help] [--version]\n", ""},
        {{"--version"}, 0, "Tavlore 6.19.0.0\n", ""},
        {{"-v"}, 0, "Tavlore 6.19.0.0\n", ""},
        {{"--frobnicate"}, 2, "", "tavlore: Unknown option 'frobnicate'. (see --help)\n"},
        {{"pictures"}, 2, "", "tavlore: unexpected argument 'pictures' (see --help)\n"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcessEnvironment environment = ProgramEnvironment();
        // No platform is needed to print the help or a fault.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nonexistent-plugin"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVLORE_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
        // Every string starts with an empty one, so startsWith would accept anything for the rows
        // that expect no output. Those rows ask for empty output instead.
        EXPECT_TRUE(c.output.isEmpty() ? output.isEmpty() : output.startsWith(c.output)) << output.toStdString();
        // Compared whole, so the help and version rows also prove that the unusable platform
        // caused no message.
        EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()), c.error);
    }
}

TEST(StartupTest, RefusedConfigFileEndsWith217NamingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("tether.conf"));
    const QString link = dir.filePath(QStringLiteral("link.conf"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0666), 0);
    ASSERT_TRUE(QFile::link(plain, link));
    struct Case {
        QString config;
        QString error;
    };
    const Case table[] = {
        {plain, "tavlore: start-up failed: The Tavlore settings file " + plain +
                    " can be changed by other users (mode 666); make it yours alone: chmod 600 " + plain},
        {link, "tavlore: start-up failed: The Tavlore settings file " + link +
                   " is a symbolic link; it must be a plain file"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.config.toStdString());
        QProcessEnvironment environment = ProgramEnvironment();
        environment.insert(QStringLiteral("TETHER_CONFIG"), c.config);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAVLORE_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 217);
        EXPECT_EQ(Lines(program.readAllStandardError()), QStringList{c.error});
    }
}

TEST(StartupTest, StartupFailureIsShownInTheErrorBoxOnlyWhenADisplayIsThere)
{
    EXPECT_FALSE(ErrorDisplayCanShow());  // the offscreen platform has no screen anyone sees
    QStringList shown;
    SetErrorDisplayForTests([&](const QString& message) { shown << message; });
    ReportStartupFailure(QStringLiteral("The Tavlore settings file /x is a symbolic link;\nit must be a plain file"));
    SetErrorDisplayForTests(nullptr);
    EXPECT_EQ(shown, QStringList{"Start-up failed: The Tavlore settings file /x is a symbolic link; it must be a plain "
                                 "file"});
}
