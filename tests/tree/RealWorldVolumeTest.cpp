// Volumes as Windows and Linux's ntfs3 driver leave them (../shared/realworld,
// unpacked by tests/fixtures/make-realworld.sh), listed and swept, against The
// Sleuth Kit's fls of the same image: every live path at its place with its
// record, every deleted file whose record is intact under "删除过的文件".
#include "FlsTree.h"
#include "ListedVolume.h"

#include "tree/DeletedSweep.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace vexlo;
using namespace vexlo::test;

namespace {

struct RealImage {
    const char* file;
    int64_t partitionStart;
};

// fls -r -p (-d): "r/r * 64-128-2:<TAB>path" lines, parsed.
struct FlsLine {
    bool named = true;  // false: "-/r", a file TSK placed by its parent reference, in no index
    bool deleted = false;
    bool directory = false;
    bool reallocated = false;
    uint32_t record = 0;
    QString path;
};

QVector<FlsLine> runFls(const QString& image, int64_t offset, bool deletedOnly, QStringList* raw = nullptr)
{
    QProcess fls;
    QStringList args{"-r", "-p", "-o", QString::number(offset)};
    if (deletedOnly)
        args << "-d";
    fls.start("fls", args << image);
    fls.waitForFinished(120000);
    const QRegularExpression line(QStringLiteral("^(\\S)/(\\S) (\\* )?(\\d+)[^:\\t]*(\\(realloc\\))?:\\t(.*)$"));
    QVector<FlsLine> out;
    for (const QString& text : QString::fromUtf8(fls.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        if (raw)
            *raw << text;
        out.push_back({m.captured(1) != "-", !m.captured(3).isEmpty(), m.captured(2) == "d",
                       !m.captured(5).isEmpty(), m.captured(4).toUInt(), m.captured(6)});
    }
    return out;
}

// Metadata files and streams are not listed as user files.
bool isUserPath(const QString& path)
{
    const QString first = path.section('/', 0, 0);
    const QString last = path.section('/', -1);
    if (last.contains(':') || path.startsWith("$OrphanFiles"))
        return false;
    return !first.startsWith('$') || first.compare("$RECYCLE.BIN", Qt::CaseInsensitive) == 0;
}

class RealWorldVolume : public ::testing::TestWithParam<RealImage> {
protected:
    void SetUp() override
    {
        image = QStringLiteral("realworld/") + QLatin1String(GetParam().file);
        if (!QFile::exists(fixturePath(image)))
            GTEST_SKIP() << "../shared/realworld is missing (or tests/fixtures/make-realworld.sh did not run): "
                         << qPrintable(image) << " not there";
        ASSERT_TRUE(v.open(image, GetParam().partitionStart));
    }

    // Path below the volume row -> record, for every listed row; swept
    // first, as the scan does.
    QMap<QString, uint32_t> listedTree()
    {
        SweepDeletedRecords(v.mft, v.ui, v.sweep, v.model->tree(), v.sweepLocation());
        v.scanRoot();
        v.openAll();
        QMap<QString, uint32_t> listed;
        for (const QString& line : v.dump()) {
            const QStringList cells = line.split('\t');
            listed.insert(cells.at(0).mid(1), cells.at(1).toUInt());
        }
        return listed;
    }

    QString image;
    ListedVolume v;
};

} // namespace

TEST_P(RealWorldVolume, EveryLiveFileOfTheSleuthKitIsListedAtItsPath)
{
    const QMap<QString, uint32_t> listed = listedTree();
    int checked = 0;
    int unindexed = 0;
    for (const FlsLine& f : runFls(fixturePath(image), GetParam().partitionStart, false)) {
        // "-/r": a live file in no index of its folder, which TSK places by
        // its parent reference (ntfs3.raw's test/1.txt); listed all the same.
        if (f.deleted || !isUserPath(f.path))
            continue;
        QString path = f.path;
        if (path.section('/', 0, 0).compare("$RECYCLE.BIN", Qt::CaseInsensitive) == 0)
            continue;  // the bin is listed by its own rules
        ++checked;
        unindexed += f.named ? 0 : 1;
        ASSERT_TRUE(listed.contains(path)) << qPrintable(path);
        EXPECT_EQ(listed.value(path), f.record) << qPrintable(path);
    }
    EXPECT_GT(checked, 0);
    RecordProperty("unindexed", unindexed);
}

TEST_P(RealWorldVolume, EveryDeletedFileWithItsRecordIsSwept)
{
    v.scanRoot();
    SweepDeletedRecords(v.mft, v.ui, v.sweep, v.model->tree(), v.sweepLocation());
    QSet<uint32_t> swept;
    for (int top = 1; top < v.model->rowCount(); ++top)
        v.forEachRow([&](TreeItem item) { swept.insert(RecordNumberOf(item->index())); }, v.model->item(top));
    int checked = 0;
    for (const FlsLine& f : runFls(fixturePath(image), GetParam().partitionStart, true)) {
        // A record reused since, or no record left: nothing to find.
        if (!f.deleted || f.reallocated || f.record == 0 || !isUserPath(f.path))
            continue;
        ++checked;
        EXPECT_TRUE(swept.contains(f.record)) << f.record << " " << qPrintable(f.path);
    }
    RecordProperty("deleted", checked);
}

INSTANTIATE_TEST_SUITE_P(Images, RealWorldVolume,
                         ::testing::Values(RealImage{"ntfs3.raw", 0}, RealImage{"colinfinck_testfs1.img", 0},
                                           RealImage{"dissect_ntfs.bin", 0}, RealImage{"vss_3_volstor.raw", 2048},
                                           RealImage{"vss_3_volstor.raw", 4196352}),
                         [](const ::testing::TestParamInfo<RealImage>& info) {
                             QString name = QLatin1String(info.param.file) + '_' + QString::number(info.param.partitionStart);
                             name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
                             return name.toStdString();
                         });
