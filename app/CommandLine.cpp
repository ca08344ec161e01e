/*
 * Decides from the raw arguments whether the program ends at once or goes on to start. A
 * QCommandLineParser sorts them, and the checks then run in a fixed order: parse fault, help,
 * version, leftover argument. The first that applies prints its text and gives the exit code, so
 * `--help extra` prints the help and returns 0, while an unknown option beside `--help` returns 2.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#ifndef TAVLORE_VERSION
#error "TAVLORE_VERSION must name the application version"
#endif

namespace {

constexpr const char* kHelp =
    "Usage: tavlore [--help] [--version]\n"
    "Tavlore: a remote control for an image viewer on the local network.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this text and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "Press Connect (the round arrow at the top right) to find the viewer. The first time, Tavlore\n"
    "asks for the viewer's pairing code: the viewer window shows it on its screen while no remote\n"
    "is linked, and the headless viewer prints it. Letter case, blanks and dashes do not matter.\n"
    "Tavlore keeps the code of each viewer it paired with in the Tavlore settings file, TETHER_CONFIG, else\n"
#ifdef Q_OS_WIN
    "%APPDATA%\\Tavlore\\tether.conf.\n"
#else
    "$XDG_CONFIG_HOME/tavlore/tether.conf, else ~/.config/tavlore/tether.conf.\n"
#endif
    "\n"
    "Settings from the environment:\n"
    "  TETHER_PASSWORD       a pairing code to try on every viewer (at least 10 characters: the\n"
    "                        digits 2 to 9 and the letters A to Z without I, L and O)\n"
    "  TETHER_CONFIG         the Tavlore settings file\n"
    "  TETHER_LOOPBACK_ONLY  0 or 1: 1 searches on 127.0.0.1 only\n"
    "  TETHER_PORT_BASE      1024 to 65495: moves the discovery and session ports\n"
    "  TETHER_TIME_SCALE     above 0 and at most 1: shortens the search and the wait for the viewer (tests)\n"
    "\n"
    "Exit codes: 0 when the window is closed, 2 after a faulty command line, 217 when start-up\n"
    "fails (the reason is shown in a message box and printed on standard error).\n";

// Writes in the locale's 8-bit encoding, and flushes so that the text is out before the caller
// acts on the exit code.
void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> HandleCommandLine(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 0 because the parser takes the first entry as the program name and skips it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("print this text"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("print the version"));
    parser.addOption(help);
    parser.addOption(version);
    // parse() only reports a fault, where process() would print it and end the program itself;
    // here the exit code goes back to the caller.
    if (!parser.parse(arguments)) {
        Print(stderr, QStringLiteral("tavlore: %1 (see --help)\n").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        Print(stdout, QString::fromUtf8(kHelp));
        return 0;
    }
    if (parser.isSet(version)) {
        // The version macro must be a string literal: it is joined to its neighbours at compile
        // time.
        Print(stdout, QStringLiteral("Tavlore " TAVLORE_VERSION "\n"));
        return 0;
    }
    // The parser accepts arguments that are not options, so they are refused here; only the first
    // is named.
    if (!parser.positionalArguments().isEmpty()) {
        Print(stderr, QStringLiteral("tavlore: unexpected argument '%1' (see --help)\n")
                          .arg(parser.positionalArguments().constFirst()));
        return 2;
    }
    return std::nullopt;
}
