#pragma once
// vexlo-cli run as a separate process, as a user runs it.
#include "support/Fixtures.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vexlo::test {

struct CliRun {
    int exitCode = -1;  // -1 when it did not end normally
    QString out;
    QString err;
};

// How a run sees the machine. Isolated: the mounts of `mountInfo` only (none
// by default, so no drive letter depends on what the machine the tests run
// on has mounted) and the C locale (the output is UTF-8 whatever the locale). AsIs:
// the machine's mounts and locale, for the copy and its same-drive rule.
enum class Machine { Isolated, AsIs };

inline CliRun RunCli(const QStringList& args, Machine machine = Machine::Isolated,
                     const QString& mountInfo = QStringLiteral("/dev/null"))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    if (machine == Machine::Isolated) {
        env.insert(QStringLiteral("VEXLO_MOUNTINFO"), mountInfo);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    }
    process.setProcessEnvironment(env);
    process.start(cliPath(), args);
    EXPECT_TRUE(process.waitForFinished(300000)) << args.join(QLatin1Char(' ')).toStdString();
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The SHA-256 of a file's content in hex, "<missing>" when it cannot be read.
inline QString Sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace vexlo::test
