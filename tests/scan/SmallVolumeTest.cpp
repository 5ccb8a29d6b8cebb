// Small volumes, whose $MFT keeps the size formatting gave it (below 257
// records): a stick with deleted photos, one formatted again over its files,
// and the same written to afterwards (tests/fixtures/make-small.sh). What the
// scan makes of each, against The Sleuth Kit's fls of the same image.
#include "tests/scan/TreeDump.h"
#include "support/Fixtures.h"
#include "support/RecordingUi.h"

#include "engine/RecoverySession.h"
#include "support/TreeItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace vexlo::test {
namespace {

const QString kDeleted = QStringLiteral("删除过的文件");
const QString kLost = QStringLiteral("丢失路径的目录");

struct FlsEntry {
    bool deleted = false;
    uint32_t record = 0;
    QString path;
};

std::vector<FlsEntry> flsOf(const QString& image, bool deleted)
{
    QProcess fls;
    QStringList args{"-r", "-p", "-o", "2048"};
    if (deleted)
        args << "-d";
    fls.start("fls", args << fixturePath(image));
    fls.waitForFinished(120000);
    std::vector<FlsEntry> out;
    const QRegularExpression line(QStringLiteral("^(\\S)/(\\S) (\\* )?(\\d+)[^:\\t]*:\\t(.*)$"));
    for (const QString& text : QString::fromUtf8(fls.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            out.push_back({!m.captured(3).isEmpty(), m.captured(4).toUInt(), m.captured(5)});
    }
    return out;
}

class SmallImage {
public:
    bool scan(const QString& image)
    {
        if (!QFile::exists(fixturePath(image)))
            return false;
        session.drives().setPaths({fixturePath(image)});
        session.on_ReloadButton_released();
        session.on_listWidget_doubleClicked(0);
        rows = DumpTree(model);
        return true;
    }
    QString caption() const { return model.item(0, 0)->text(); }
    QString kind() const { return FindRow(rows, caption())->cell(TreeColumn::ReadState); }
    // Record numbers of the rows below `top` (a top-level caption).
    QMap<QString, QString> below(const QString& top) const
    {
        QMap<QString, QString> out;
        for (const DumpedRow& row : rows)
            if (row.path.startsWith(top + '/'))
                out.insert(row.path.mid(top.size() + 1), row.cell(TreeColumn::RecordNumber));
        return out;
    }

    RecordingUi ui;
    RecoverySession session{ui};
    TestTreeModel model{session.tree()};
    std::vector<DumpedRow> rows;
};

#define SCAN_OR_SKIP(scanned, image) \
    if (!(scanned).scan(image))      \
    GTEST_SKIP() << "fixture " << (image) << " not built (tests/fixtures/make-small.sh)"

} // namespace

TEST(SmallVolume, ASmallVolumeWithDeletedFilesIsScannedForThem)
{
    SmallImage s;
    SCAN_OR_SKIP(s, "small-deleted.img");
    EXPECT_EQ(s.kind(), "删");
    EXPECT_LE(s.session.mftRecordTotal, 256);
    const QMap<QString, QString> deleted = s.below(kDeleted);
    int photos = 0;
    for (const FlsEntry& e : flsOf("small-deleted.img", true)) {
        if (!e.deleted || !e.path.startsWith("photos"))
            continue;
        ++photos;
        EXPECT_EQ(deleted.value(e.path), QString::number(e.record)) << qPrintable(e.path);
    }
    EXPECT_EQ(photos, 30);
}

TEST(SmallVolume, AVolumeFormattedAgainIsFormatted)
{
    SmallImage s;
    SCAN_OR_SKIP(s, "small-reformatted.img");
    EXPECT_EQ(s.kind(), "格");
    // The old photo folders come back at the root level, from the records
    // the new $MFT did not overwrite.
    const QMap<QString, QString> root = s.below(s.caption());
    int folders = 0;
    for (const QString& path : root.keys())
        folders += QRegularExpression("^photos\\d$").match(path).hasMatch();
    EXPECT_GT(folders, 0);
}

TEST(SmallVolume, AVolumeWrittenToAfterItsFormatShowsTheOldFilesAsDeleted)
{
    SmallImage s;
    SCAN_OR_SKIP(s, "small-rewritten.img");
    EXPECT_EQ(s.kind(), "删");
    const QMap<QString, QString> root = s.below(s.caption());
    for (const QString& name : {"new1.txt", "new2.txt", "new3.txt"})
        EXPECT_TRUE(root.contains(name)) << qPrintable(name);
    // The old table's records after the new $MFT: deleted files, under
    // their folders when those records survived, else under the lost row.
    int old = 0;
    for (const QMap<QString, QString>& rows : {s.below(kDeleted), s.below(kLost)})
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            old += it.key().section('/', -1).startsWith("IMG_");
    EXPECT_GT(old, 100);
}

TEST(SmallVolume, HardLinksAreListedUnderTheirOwnNames)
{
    SmallImage s;
    SCAN_OR_SKIP(s, "small-deleted.img");
    for (bool opened = true; opened;) {
        opened = false;
        for (const DumpedRow& row : DumpTree(s.model))
            if (row.depth() > 0 && row.cell(TreeColumn::ReadState) == "N" && row.path.contains("/links")) {
                s.session.on_treeView_doubleClicked(row.item);
                opened = true;
            }
    }
    s.rows = DumpTree(s.model);
    const QMap<QString, QString> root = s.below(s.caption());
    // Every live name TSK lists, with the record it names.
    int links = 0;
    for (const FlsEntry& e : flsOf("small-deleted.img", false)) {
        if (!e.path.startsWith("links/") || e.deleted)
            continue;
        ++links;
        EXPECT_EQ(root.value(e.path), QString::number(e.record)) << qPrintable(e.path);
    }
    EXPECT_EQ(links, 3 + 2 + 20);

    // The copy writes each link under its own name, every one whole.
    QTemporaryDir out;
    QProcess copy;
    copy.start(cliPath(), {"-d", fixturePath("small-deleted.img"), "copy", "0", "--to", out.path()});
    ASSERT_TRUE(copy.waitForFinished(120000));
    const QString many = out.path() + '/' + QString(s.caption()).remove(':') + "/links/many/";
    QStringList names = QDir(many).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), 20) << qPrintable(names.join(' '));
    for (const QString& name : names) {
        QFile file(many + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        EXPECT_EQ(file.readAll(), QByteArray("one file, twenty names\n")) << qPrintable(name);
    }
    EXPECT_TRUE(QFile::exists(out.path() + '/' + QString(s.caption()).remove(':') + "/links/b/y.txt"));
}

} // namespace vexlo::test
