// The output folder's temporaries and commits: which temporaries a clean-up
// may remove, the lock a temporary keeps until it has its name, the
// reservation of a final name, and the comparison of two files' bytes.
#include "platform/OutputFile.h"
#include "platform/OutputFolder.h"
#include "support/LockHolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlo;
using vexlo::test::LockHolder;

namespace {

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A process id that no process has here (above the largest pid_max).
constexpr long kNoSuchPid = 99999999;

TEST(OutputFolder, ATemporaryIsStaleWhenNoOneHoldsItLocked)
{
    QTemporaryDir dir;
    int error = 0;
    const OutputFolder folder = OutputFolder::open(dir.path(), &error);
    ASSERT_TRUE(folder.isOpen()) << error;
    const QString prefix = QString::fromLatin1(OutputFolder::kTempPrefix);
    const struct {
        QString name;
        bool locked;
        bool stays;
    } cases[] = {
        // A copy running in another PID namespace: its process id means
        // nothing here, its lock does.
        {prefix + QStringLiteral("%1-0.part").arg(kNoSuchPid), true, true},
        {prefix + QStringLiteral("%1-1.part").arg(kNoSuchPid), false, false},
        // A process of that id lives here, but it is not the copy that
        // left the file.
        {prefix + QStringLiteral("%1-2.part").arg(::getppid()), false, false},
        {prefix + QStringLiteral("1-3.part"), false, false},
        // Not a name of ours.
        {QStringLiteral(".vexlo-note.txt"), false, true},
        {prefix + QStringLiteral("%1-4.partial").arg(kNoSuchPid), false, true},
    };
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const auto& c : cases) {
        writeFile(dir.filePath(c.name), "partial data");
        if (c.locked) {
            holders.push_back(std::make_unique<LockHolder>(dir.filePath(c.name)));
            ASSERT_TRUE(holders.back()->held()) << c.name.toStdString();
        }
    }
    int expectedRemoved = 0;
    for (const auto& c : cases)
        expectedRemoved += c.stays ? 0 : 1;
    EXPECT_EQ(folder.removeStaleTemps(), expectedRemoved);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), c.stays) << c.name.toStdString();

    // Once its run has ended, the locked one goes too.
    holders.clear();
    EXPECT_EQ(folder.removeStaleTemps(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(cases[0].name)));
}

TEST(OutputFolder, ATemporaryStaysInUseFromItsCreationUntilItHasItsName)
{
    QTemporaryDir dir;
    int error = 0;
    const OutputFolder folder = OutputFolder::open(dir.path(), &error);
    ASSERT_TRUE(folder.isOpen()) << error;
    OutputFile out;
    QString temp;
    ASSERT_TRUE(folder.createTemp(out, &temp, &error)) << error;
    ASSERT_TRUE(out.write("recovered", 9));
    // Closed, so its close can report lost data, but not yet renamed: a
    // clean-up by another process must not take it now.
    ASSERT_TRUE(out.close());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(folder.removeStaleTemps());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(temp)));
    ASSERT_TRUE(folder.commit(temp, QStringLiteral("final.bin"), false, &error)) << error;
    out.unlock();
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("final.bin"))), QByteArray("recovered"));
    EXPECT_EQ(folder.removeStaleTemps(), 0);
}

TEST(OutputFolder, AReservationLeftByADeadRunIsTakenAndNothingElseIs)
{
    QTemporaryDir dir;
    int error = 0;
    const OutputFolder folder = OutputFolder::open(dir.path(), &error);
    ASSERT_TRUE(folder.isOpen()) << error;
    const timespec mark[2] = {{OutputFolder::kReservationTime, 0}, {OutputFolder::kReservationTime, 0}};
    const timespec other[2] = {{OutputFolder::kReservationTime + 2, 0}, {OutputFolder::kReservationTime + 2, 0}};
    enum Holder { Nobody, Running };
    const struct {
        const char* name;
        QByteArray bytes;
        const timespec* times;
        Holder holder;
        bool taken;
    } cases[] = {
        {"left", QByteArray(), mark, Nobody, true},         // its run died between reserving and renaming
        {"in-use", QByteArray(), mark, Running, false},     // a running copy is about to rename over it
        {"empty", QByteArray(), other, Nobody, false},      // someone's empty file
        {"marked", QByteArray("x"), mark, Nobody, false},   // not empty: not a reservation
    };
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const auto& c : cases) {
        const QString path = writeFile(dir.filePath(QString::fromLatin1(c.name)), c.bytes);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), c.times, 0), 0);
        if (c.holder == Running) {
            holders.push_back(std::make_unique<LockHolder>(path));
            ASSERT_TRUE(holders.back()->held());
        }
    }
    for (const auto& c : cases) {
        OutputFile out;
        QString temp;
        ASSERT_TRUE(folder.createTemp(out, &temp, &error)) << error;
        ASSERT_TRUE(out.write("recovered", 9));
        ASSERT_TRUE(out.close());
        error = 0;
        EXPECT_EQ(folder.commit(temp, QString::fromLatin1(c.name), false, &error), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(contents(dir.filePath(QString::fromLatin1(c.name))), QByteArray("recovered")) << c.name;
        } else {
            EXPECT_EQ(error, EEXIST) << c.name;
            EXPECT_EQ(contents(dir.filePath(QString::fromLatin1(c.name))), c.bytes) << c.name;
            folder.removeChild(temp);
        }
    }
}

TEST(OutputFolder, SameContentIsTheSameBytesOfTwoRegularFiles)
{
    QTemporaryDir dir;
    int error = 0;
    const OutputFolder folder = OutputFolder::open(dir.path(), &error);
    ASSERT_TRUE(folder.isOpen()) << error;
    QByteArray big(600 * 1024, 'a');
    QByteArray bigOther = big;
    bigOther[512 * 1024 + 3] = 'b';  // past the first chunk of the comparison
    writeFile(dir.filePath(QStringLiteral("big")), big);
    writeFile(dir.filePath(QStringLiteral("big-same")), big);
    writeFile(dir.filePath(QStringLiteral("big-other")), bigOther);
    writeFile(dir.filePath(QStringLiteral("short")), big.left(1000));
    writeFile(dir.filePath(QStringLiteral("empty")), QByteArray());
    writeFile(dir.filePath(QStringLiteral("empty-too")), QByteArray());
    ASSERT_EQ(::symlink("big", dir.filePath(QStringLiteral("link")).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::mkfifo(dir.filePath(QStringLiteral("fifo")).toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"big", "big-same", true},  {"empty", "empty-too", true}, {"big", "big-other", false},
        {"big", "short", false},    {"big", "link", false},       {"link", "big", false},
        {"fifo", "empty", false},   {"empty", "fifo", false},     {"big", "missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder.sameContent(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same)
            << c.a << " " << c.b;
}

} // namespace
