/*
 * Decides what Qt's messages and start-up errors print on standard error. HandleMessage holds
 * ordinary messages back until StartupFinished prints them in order, while a fatal one writes a
 * single line and ends the process at once. One shared ReportState, guarded by its mutex, carries
 * the program name, the phase and the held messages between these calls.
 */
#include "StartupFailure.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ErrorDisplay.h"

namespace {

struct ReportState {
    std::mutex mutex;
    QString programName = QStringLiteral("tavlore");
    bool starting = true;
    QStringList heldBack;  // formatted messages
    QString lastWarning;   // the likeliest cause of a fatal error that follows
};

ReportState& State()
{
    static ReportState state;
    return state;
}

// Joins the lines of a message into one.
QString OneLine(const QString& text)
{
    return text.simplified();
}

// The first sentence of Qt's fatal platform message carries the cause; the
// rest is advice that does not apply here.
QString FirstSentence(const QString& text)
{
    const QString line = OneLine(text);
    // The search includes the blank, so a dot inside a file name does not end the sentence. For
    // "No display. Try again." the match is at 10, and left(11) keeps "No display." with its full
    // stop.
    const qsizetype end = line.indexOf(QStringLiteral(". "));
    return end < 0 ? line : line.left(end + 1);
}

void WriteLine(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    ReportState& state = State();
    std::unique_lock lock(state.mutex);
    if (type == QtFatalMsg) {
        QString reason = FirstSentence(message);
        if (!state.lastWarning.isEmpty())
            reason += QStringLiteral(" (") + state.lastWarning + QLatin1Char(')');
        const QString what = state.starting ? QStringLiteral(": start-up failed: ") : QStringLiteral(": fatal error: ");
        const QString line = state.programName + what + reason;
        WriteLine(line);
        // No abort and no clean-up: Qt cannot go on from a fatal error.
        std::_Exit(StartupFailureExitCode);
    }
    const QString formatted = qFormatLogMessage(type, context, message);
    if (state.starting) {
        state.heldBack << formatted;
        // QtInfoMsg has a higher number than QtWarningMsg although it is less severe, so it has to
        // be excluded by name.
        if (type >= QtWarningMsg && type != QtInfoMsg)
            state.lastWarning = OneLine(message);
        return;
    }
    WriteLine(formatted);
}

}  // namespace

void InstallStartupFailureReport(const QString& programName)
{
    {
        std::lock_guard lock(State().mutex);
        // The name is stored before the handler goes in, so the first message handled already
        // finds it.
        State().programName = programName;
    }
    qInstallMessageHandler(HandleMessage);
}

void StartupFinished()
{
    ReportState& state = State();
    // Held throughout the printing, so a message from another thread waits and comes out after the
    // held-back ones.
    std::lock_guard lock(state.mutex);
    state.starting = false;
    for (const QString& message : std::as_const(state.heldBack))
        WriteLine(message);
    state.heldBack.clear();
}

void PrintStartupFailure(const QString& reason)
{
    ReportState& state = State();
    std::lock_guard lock(state.mutex);
    WriteLine(state.programName + QStringLiteral(": start-up failed: ") + OneLine(reason));
}

void ReportStartupFailure(const QString& reason)
{
    PrintStartupFailure(reason);
    // PrintStartupFailure has released the mutex by now. The box runs an event loop, and a Qt
    // message raised there needs that mutex in HandleMessage.
    if (ErrorDisplayCanShow())
        ShowApplicationError(QStringLiteral("Start-up failed: ") + OneLine(reason));
}
