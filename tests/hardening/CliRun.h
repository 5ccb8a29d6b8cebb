#pragma once

// vexlo-cli run as a child process under the sanitizers, with a bound on its
// time: what the hardening tests run the damaged images through.

#include "support/Fixtures.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vexlo::test {

struct CliRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;           // kept only when asked for
    QString err;
    qint64 peakKiB = 0;    // highest resident size seen while it ran
};

// The child's resident high-water mark (VmHWM) so far, in KiB; 0 when gone.
inline qint64 residentPeakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Runs vexlo-cli with `args` in `workDir`, HOME and TMPDIR at `home`. A run
// that does not end within `seconds` is killed (finished stays false).
inline CliRun runCli(const QStringList& args, const QString& workDir, const QString& home, bool keepOutput = false,
                     int seconds = 120)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sanitizer reports get exit codes of their own, apart from the
    // program's 1 (a file that could not be written) and 2 (usage).
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:exitcode=66"));
    env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("print_stacktrace=1:halt_on_error=1:exitcode=67"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    if (!keepOutput)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(cliPath(), args);
    CliRun run;
    // The high-water mark is read while the child lives: the last reading
    // before it ends is within a few milliseconds of its peak.
    QByteArray out;
    for (int waited = 0; waited < seconds * 1000; waited += 20) {
        run.peakKiB = std::max(run.peakKiB, residentPeakKiB(p.processId()));
        if (keepOutput)
            out += p.readAllStandardOutput();
        if (p.waitForFinished(20)) {
            run.finished = true;
            break;
        }
    }
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    if (keepOutput)
        out += p.readAllStandardOutput();
    run.out = QString::fromUtf8(out);
    run.status = p.exitStatus();
    run.code = p.exitCode();
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace vexlo::test
