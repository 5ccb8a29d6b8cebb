/*
 * Checks the writing of output files that must neither replace an existing file nor follow a link,
 * plus path joining. An OutputFile is used in the order createNew, write, close, each telling
 * success by its result, with error holding the errno of a failure. replaceOwnFile is the one way
 * used here to overwrite a file that exists.
 */
#include "platform/OutputFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

using namespace vexlo;

namespace {
// The placeholder text keeps a missing file from comparing equal to an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
} // namespace

TEST(OutputFile, CreatesNewFilesOnly)
{
    QTemporaryDir dir;
    const QString path = joinPath(dir.path(), "recovered.bin");
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    {
        OutputFile file;
        ASSERT_TRUE(file.createNew(path));
        EXPECT_TRUE(file.write(big.constData(), size_t(big.size())));
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(contents(path), big);

    // CREATE_NEW: an existing file is never replaced.
    OutputFile again;
    EXPECT_FALSE(again.createNew(path));
    EXPECT_EQ(again.error(), EEXIST);
    EXPECT_FALSE(again.errorString().isEmpty());
    EXPECT_FALSE(again.write("y", 1));
    EXPECT_EQ(contents(path), big);
}

TEST(OutputFile, NeverFollowsALinkAtTheLastComponent)
{
    QTemporaryDir dir;
    const QString target = joinPath(dir.path(), "target");
    const QString link = joinPath(dir.path(), "link");
    // The target does not exist, so an open that followed the link would create it; its absence
    // afterwards is the proof.
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);

    OutputFile file;
    EXPECT_FALSE(file.createNew(link));
    EXPECT_FALSE(QFile::exists(target));

    // The program's own preview files are replaced, but not through a link.
    EXPECT_FALSE(replaceOwnFile(link, "abc", 3));
    EXPECT_FALSE(QFile::exists(target));
    const QString own = joinPath(dir.path(), "temp");
    EXPECT_TRUE(replaceOwnFile(own, "long contents", 13));
    // The second text is shorter: without truncation the file would read "abcg contents".
    EXPECT_TRUE(replaceOwnFile(own, "abc", 3));
    EXPECT_EQ(contents(own), QByteArray("abc"));
}

TEST(OutputFile, ReportsWriteErrors)
{
    QTemporaryDir dir;
    OutputFile file;
    EXPECT_FALSE(file.createNew(joinPath(dir.path(), "no/such/folder/file")));
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_FALSE(file.write("a", 1));
    // Writing with no file open replaces the earlier ENOENT with EBADF.
    EXPECT_EQ(file.error(), EBADF);
}

TEST(Paths, JoinsWithOneSlash)
{
    EXPECT_EQ(joinPath("/out", "a.txt"), QStringLiteral("/out/a.txt"));
    EXPECT_EQ(joinPath("/out/", "a.txt"), QStringLiteral("/out/a.txt"));
    // An empty folder adds no slash, which would turn a relative name into one at the root.
    EXPECT_EQ(joinPath("", "data"), QStringLiteral("data"));
    // Names are not translated: a backslash stays a character of the name.
    EXPECT_EQ(joinPath("/out", "a\\b"), QStringLiteral("/out/a\\b"));
}
