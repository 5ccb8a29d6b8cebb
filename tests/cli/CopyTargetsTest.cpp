// vexlo-cli copying onto the file systems of sticks and cards, each made by
// its own tools on a loop device: FAT (mkfs.vfat, fusefat), exFAT
// (mkfs.exfat, exfat-fuse), NTFS as desktops mount it (ntfs-3g -o
// windows_names) and case-blind NTFS (lowntfs-3g -o ignore_case). The
// source, sticks.img, holds names these refuse ("a?b.txt", "trail.", a
// folder "Q?") and names they see as one ("Same.txt" and "same.txt", folders
// "Docs" and "docs"). Every file must come out once, with its bytes, under a
// form of its own name; a second run must add nothing; a file of another
// content at a name must stay, with the recovered one beside it.
#include "output/SafeName.h"
#include "support/MountedTarget.h"
#include "tests/cli/CliRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace vexlo::test {
namespace {

const QString kImage = QStringLiteral("sticks.img");

struct SourceFile {
    QString path;    // on the source volume
    QString sha256;
};

QVector<SourceFile> sourceFiles()
{
    QVector<SourceFile> files;
    QFile manifest(fixturePath(kImage) + QStringLiteral(".manifest"));
    if (!manifest.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 4 && f[0] == "file")
            files.append({QString::fromUtf8(QByteArray::fromHex(f[3])), QString::fromLatin1(f[2])});
    }
    return files;
}

// Every entry below `root` (relative path → SHA-256 of a file, "" for
// anything else), hidden ones too.
QMap<QString, QString> treeOf(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        entries.insert(relative, it.fileInfo().isFile() && !it.fileInfo().isSymLink() ? Sha256Of(path) : QString());
    }
    return entries;
}

// Whether a component the copy wrote is the source's name in a form the
// target takes, maybe numbered (case aside: a case-blind mount may list
// names in another case).
bool isFormOf(const QString& written, const QString& source)
{
    for (const QString& form : TargetNameForms(SafePathComponent(source)))
        for (int k = 1; k <= 3; ++k)
            if (QString::compare(written, NumberedName(form, k), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

bool pathIsFormOf(const QString& written, const QString& source)
{
    const QStringList w = written.split(QLatin1Char('/'));
    const QStringList s = source.split(QLatin1Char('/'));
    if (w.size() != s.size())
        return false;
    for (int i = 0; i < w.size(); ++i)
        if (!isFormOf(w[i], s[i]))
            return false;
    return true;
}

class CopyOntoStick : public ::testing::TestWithParam<TargetKind> {};

TEST_P(CopyOntoStick, EveryFileIsWrittenOnceUnderANameTheTargetTakes)
{
    const QVector<SourceFile> files = sourceFiles();
    ASSERT_EQ(files.size(), 22);
    MountedTarget target(GetParam());
    if (!target.ready())
        GTEST_SKIP() << target.why();
    const QString out = target.mountPoint() + QStringLiteral("/recovered");
    const auto copy = [&] {
        return RunCli({QStringLiteral("-d"), fixturePath(kImage), QStringLiteral("copy"), QStringLiteral("0"),
                       QStringLiteral("--to"), out},
                      Machine::AsIs);
    };

    const CliRun first = copy();
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_FALSE(first.err.contains(QStringLiteral("not written"))) << first.err.toStdString();
    const QMap<QString, QString> written = treeOf(out);
    QString volume;
    for (const QString& entry : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (entry.startsWith(QStringLiteral("STICK"), Qt::CaseInsensitive))
            volume = entry;
    ASSERT_FALSE(volume.isEmpty()) << QDir(out).entryList().join(' ').toStdString();

    // Each source file has a file of its own, with its bytes, under its
    // name or a form of it; nothing else is there (no temporaries either).
    QMap<QString, QString> placeOf;  // source path → written path
    QSet<QString> used;
    for (const SourceFile& file : files) {
        for (auto it = written.begin(); it != written.end(); ++it) {
            if (used.contains(it.key()) || it.value() != file.sha256 || !it.key().startsWith(volume + QLatin1Char('/'))
                || !pathIsFormOf(it.key().mid(volume.size() + 1), file.path))
                continue;
            used.insert(it.key());
            placeOf.insert(file.path, it.key());
            break;
        }
        EXPECT_TRUE(placeOf.contains(file.path)) << "not written: " << file.path.toStdString();
    }
    for (auto it = written.begin(); it != written.end(); ++it)
        if (!it.value().isEmpty())
            EXPECT_TRUE(used.contains(it.key())) << "not from the source: " << it.key().toStdString();
    // Two source folders that differ only in case stay two folders.
    const auto folderOf = [&](const char* path) {
        const QString place = placeOf.value(QString::fromUtf8(path));
        return place.left(place.lastIndexOf(QLatin1Char('/')));
    };
    EXPECT_NE(folderOf("Docs/one.txt"), folderOf("docs/two.txt"));
    EXPECT_EQ(folderOf("Docs/both.txt"), folderOf("Docs/one.txt"));
    EXPECT_EQ(folderOf("docs/both.txt"), folderOf("docs/two.txt"));

    // The same copy again: everything there is its own, nothing is added.
    const CliRun second = copy();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(treeOf(out), written);

    // Another file of the same size takes the name of plain.txt: it stays,
    // the recovered one is written beside it.
    const QString plain = out + QLatin1Char('/') + placeOf.value(QStringLiteral("plain.txt"));
    {
        QFile other(plain);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(other.write("PLAIN TEXT\n"), 11);
    }
    QMap<QString, QString> expected = treeOf(out);
    const CliRun third = copy();
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
    const QString beside = QFileInfo(plain).path().mid(out.size() + 1) + QStringLiteral("/plain (2).txt");
    QString plainSum;
    for (const SourceFile& file : files)
        if (file.path == QStringLiteral("plain.txt"))
            plainSum = file.sha256;
    expected.insert(beside, plainSum);
    EXPECT_EQ(treeOf(out), expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, CopyOntoStick, ::testing::ValuesIn(kStickKinds),
                         [](const ::testing::TestParamInfo<TargetKind>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vexlo::test
