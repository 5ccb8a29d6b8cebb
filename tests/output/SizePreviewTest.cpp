// The selection size against The Sleuth Kit's sizes, stopping it, a tick in
// the middle of it; and the preview click on pictures, texts and a folder
// named like a text.
#include "output/PreviewText.h"

#include "SessionRig.h"
#include "support/InjectedMounts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <memory>

namespace vexlo::test {
namespace {

// Files' $DATA and directories' $INDEX_ALLOCATION sizes of every allocated
// record reachable from the root (system files and $Extend left out; a
// record fls names twice counts once), and their number with the root's, as
// The Sleuth Kit reads them.
bool sleuthKitTotal(const QString& image, qint64* total, int* count)
{
    const QString script = QStringLiteral(R"SH(
img=$1
{ echo 5; fls -r -u -p -o 2048 "$img" | awk -F'\t' '
    $2 ~ /^\$Extend/ || $2 ~ /\$OrphanFiles/ || $2 ~ /:/ { next }
    { split($1, a, " "); r = a[2]; sub(/-.*/, "", r); sub(/:$/, "", r); if (r + 0 > 20) print r }' | sort -u; } |
while read -r r; do
  istat -o 2048 "$img" "$r" | awk -v r="$r" '
    /^Type: \$DATA \(128-[0-9]+\)   Name: N\/A/ || /^Type: \$INDEX_ALLOCATION \(160-[0-9]+\)   Name: \$I30/ {
      for (i = 1; i <= NF; i++) if ($i == "size:") s += $(i + 1) }
    END { print s + 0 }'
done | awk '{ t += $1; n++ } END { print t, n }'
)SH");
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), fixturePath(image)});
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
        return false;
    const QStringList f = QString::fromLatin1(shell.readAllStandardOutput()).split(QLatin1Char(' '));
    *total = f.value(0).toLongLong();
    *count = f.value(1).trimmed().toInt();
    return *count > 0;
}

TEST(SelectionSize, TickedVolumeIsItsFilesPlusIndexSizes)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    qint64 expected = 0;
    int records = 0;
    ASSERT_TRUE(sleuthKitTotal(QStringLiteral("output-4k.img"), &expected, &records));
    rig.volumeRow()->setCheckState(Qt::Checked);
    rig.session.SelectedFileSize();
    EXPECT_EQ(rig.session.selectedSize, expected);
    EXPECT_EQ(rig.session.fileCount, records);
    EXPECT_TRUE(rig.ui.statusHistory.contains(QStringLiteral("正在计算文件大小")));
    EXPECT_TRUE(rig.ui.status.startsWith(QStringLiteral("计算完毕,选中的文件大小：")));
    EXPECT_TRUE(rig.ui.status.endsWith(QStringLiteral(" 文件个数:%1").arg(records)));
    // Progress every 17th counted record.
    const QStringList progress = rig.ui.statusHistory.filter(QStringLiteral("正在计算选中的文件大小："));
    EXPECT_GE(progress.size(), records / 17 - 4);
    EXPECT_TRUE(progress.value(0).endsWith(QStringLiteral(" 文件个数:8")));
    // A known total is a cache: the next call leaves it and the status alone.
    const int said = rig.ui.statusHistory.size();
    rig.session.SelectedFileSize();
    EXPECT_EQ(rig.ui.statusHistory.size(), said);
}

TEST(SelectionSize, StopEndsItWithAPartialTotalThatStands)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    rig.volumeRow()->setCheckState(Qt::Checked);
    int events = 0;
    rig.ui.onProcessEvents = [&] {
        if (++events == 3)
            rig.session.StopFileSize();
    };
    rig.session.SelectedFileSize();
    rig.ui.onProcessEvents = nullptr;
    const qint64 partial = rig.session.selectedSize;
    EXPECT_GT(partial, 0);
    EXPECT_LT(rig.session.fileCount, 200);  // of 377
    EXPECT_FALSE(rig.session.sizeStopRequested);
    EXPECT_TRUE(rig.ui.status.startsWith(QStringLiteral("计算完毕")));
    rig.session.SelectedFileSize();
    EXPECT_EQ(rig.session.selectedSize, partial);
}

TEST(SelectionSize, ATickMeanwhileLeavesNoTotal)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    rig.volumeRow()->setCheckState(Qt::Checked);
    TreeItem small = rig.row(QStringLiteral("small.txt"));
    ASSERT_NE(small, nullptr);
    bool ticked = false;
    rig.ui.onProcessEvents = [&] {
        if (!ticked) {
            ticked = true;
            small->setCheckState(Qt::Unchecked);
        }
    };
    rig.session.SelectedFileSize();
    rig.ui.onProcessEvents = nullptr;
    EXPECT_TRUE(ticked);
    EXPECT_EQ(rig.session.selectedSize, 0);
    // The next call computes again, from the ticks as they are now.
    rig.session.SelectedFileSize();
    EXPECT_GT(rig.session.selectedSize, 0);
}

TEST(SelectionSize, NothingTickedIsZeroAndComputedAgain)
{
    SessionRig rig;
    ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img")));
    rig.session.SelectedFileSize();
    EXPECT_EQ(rig.session.selectedSize, 0);
    EXPECT_EQ(rig.ui.status, QStringLiteral("计算完毕,选中的文件大小：0B 文件个数:0"));
}

class PreviewClick : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.scan(QStringLiteral("output-4k.img"))); }

    RecoverySession::PreviewAction click(const QString& path)
    {
        TreeItem item = rig.row(path);
        EXPECT_NE(item, nullptr) << path.toStdString();
        return item ? rig.session.on_treeView_clicked(item) : RecoverySession::PreviewAction::None;
    }
    QString sha(const QString& path)
    {
        for (const ManifestLine& line : readManifest(QStringLiteral("output-4k.img")))
            if (line.path == path)
                return line.sha256;
        return QString();
    }
    QString temp() { return rig.previewFile(QStringLiteral("png")); }
    QString temp3() { return rig.previewFile(QStringLiteral("txt")); }

    SessionRig rig;
};

TEST_F(PreviewClick, PicturesGoToTemp)
{
    EXPECT_EQ(click(QStringLiteral("preview/pic.png")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(sha256Of(temp()), sha(QStringLiteral("preview/pic.png")));
    EXPECT_EQ(rig.session.previewName, QStringLiteral("pic.png"));
    // Upper-case suffixes are lower-cased.
    EXPECT_EQ(click(QStringLiteral("preview/Photo.JPG")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(rig.session.previewSuffix, QStringLiteral("jpg"));
    EXPECT_EQ(sha256Of(temp()), sha(QStringLiteral("preview/Photo.JPG")));
    EXPECT_EQ(rig.session.mft().readMode, MftReader::ReadMode::Listing);
    EXPECT_EQ(rig.session.rowWork, RecoverySession::RowWork::Idle);
}

TEST_F(PreviewClick, TextsGoToTemp3AndAreShownAsGbk)
{
    EXPECT_EQ(click(QStringLiteral("preview/gbk.txt")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(PreviewTextOf(temp3()), QStringLiteral("中文预览：第一行\n第二行\n"));
    EXPECT_EQ(click(QStringLiteral("preview/bom.txt")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(PreviewTextOf(temp3()), QStringLiteral("此文件编码不支持预览"));
    EXPECT_EQ(click(QStringLiteral("preview/utf8.txt")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(PreviewTextOf(temp3()),
              QTextCodec::codecForName("GBK")->toUnicode(QByteArray("plain utf-8 \xe4\xb8\xad\n")));
    // A file named "txt" is a text; a one-character name never previews.
    EXPECT_EQ(click(QStringLiteral("preview/txt")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(sha256Of(temp3()), sha(QStringLiteral("preview/txt")));
}

TEST_F(PreviewClick, FolderNamedLikeATextWritesNothingAndAddsNoRows)
{
    ASSERT_EQ(click(QStringLiteral("preview/gbk.txt")), RecoverySession::PreviewAction::Show);
    const QString before = sha256Of(temp3());
    TreeItem folder = rig.row(QStringLiteral("preview/notes.txt"));
    ASSERT_NE(folder, nullptr);
    const int rows = folder->parent()->rowCount();
    EXPECT_EQ(rig.session.on_treeView_clicked(folder), RecoverySession::PreviewAction::Close);
    EXPECT_EQ(sha256Of(temp3()), before);
    EXPECT_EQ(folder->rowCount(), 0);
    EXPECT_EQ(folder->parent()->rowCount(), rows);
    // Not previewable: closed, nothing written.
    EXPECT_EQ(click(QStringLiteral("small.txt")), RecoverySession::PreviewAction::Show);
    EXPECT_EQ(click(QStringLiteral("cut.bin")), RecoverySession::PreviewAction::Close);
}

TEST_F(PreviewClick, PreviewFolderOnTheSourceIsRefused)
{
    // The data folder's file system is the partition being recovered.
    const PartitionEntry partition = rig.session.partitionList.value(0);
    rig.session.mounts().inject({MountOfImagePart(QStringLiteral("/"), fixturePath(QStringLiteral("output-4k.img")),
                                                  partition.startSector, partition.sectorCount, 1)});
    EXPECT_EQ(click(QStringLiteral("preview/pic.png")), RecoverySession::PreviewAction::Close);
    EXPECT_EQ(rig.ui.status, QStringLiteral("恢复的数据不能直接保存到原盘,请将数据保存到其它盘"));
    EXPECT_FALSE(QFile::exists(temp()) && QFileInfo(temp()).size() > 0);
}

// The preview takes what the window shows and no more, into a folder of
// its own (tests/fixtures/make-preview.sh).
class PreviewBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(fixturePath(QStringLiteral("preview.img"))))
            GTEST_SKIP() << "preview.img not built";
        ASSERT_TRUE(rig.scan(QStringLiteral("preview.img")));
    }
    QString sha(const QString& kind, const QString& path)
    {
        for (const ManifestLine& line : readManifest(QStringLiteral("preview.img")))
            if (line.kind == kind && line.path == path)
                return line.sha256;
        return QString();
    }

    SessionRig rig;
};

TEST_F(PreviewBounds, OnlyWhatTheWindowShowsIsExtracted)
{
    struct Case {
        const char* name;
        RecoverySession::PreviewAction action;
        qint64 bytes;       // of the preview file; -1: none
        QString sha256;     // of the preview file, when it is checked
        QString status;     // when the preview is refused
    } const cases[] = {
        // A text: its first MiB, which is all the window shows.
        {"big.txt", RecoverySession::PreviewAction::Show, kPreviewTextLimit, sha("head", "big.txt"), {}},
        // 5 GiB of holes: a MiB of zeros, not a file of 5 GiB.
        {"huge.txt", RecoverySession::PreviewAction::Show, kPreviewTextLimit, {}, {}},
        // A picture larger than any the preview decodes: nothing is written.
        {"huge.png", RecoverySession::PreviewAction::Close, -1, {},
         QStringLiteral("无法预览：图片文件超过 64 MB，请复制出来再看")},
        // Pictures come whole; what the window decodes of them is its own
        // rule (ReadPreviewPicture).
        {"giant.png", RecoverySession::PreviewAction::Show, 1166428, sha("file", "giant.png"), {}},
        {"small.png", RecoverySession::PreviewAction::Show, 567, sha("file", "small.png"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        rig.ui.status.clear();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(rig.session.on_treeView_clicked(rig.row(name)), c.action);
        EXPECT_LT(clock.elapsed(), 5000);
        const QString file = rig.previewFile(PreviewSuffixOf(name));
        if (c.bytes < 0) {
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(rig.ui.status, c.status);
            continue;
        }
        EXPECT_EQ(QFileInfo(file).size(), c.bytes);
        if (!c.sha256.isEmpty()) {
            EXPECT_EQ(sha256Of(file), c.sha256);
        }
    }
}

TEST_F(PreviewBounds, ThePreviewFolderIsPrivateAndGoesWithTheSession)
{
    auto session = std::make_unique<SessionRig>();
    ASSERT_TRUE(session->scan(QStringLiteral("preview.img")));
    ASSERT_EQ(session->session.on_treeView_clicked(session->row(QStringLiteral("small.png"))),
              RecoverySession::PreviewAction::Show);
    const QString file = session->previewFile(QStringLiteral("png"));
    const QFileInfo folder(QFileInfo(file).absolutePath());
    EXPECT_EQ(folder.absoluteFilePath(), session->session.previewFolder());
    // Under the system's temporary folder, never beside the program.
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    // Each session has its own.
    SessionRig other;
    EXPECT_NE(other.session.previewFolder(), session->session.previewFolder());
    session.reset();
    EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath()));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(PreviewPicture, DecodedScaledAndWithinItsBound)
{
    QTemporaryDir dir;
    const auto saved = [&](const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString garbage = dir.filePath(QStringLiteral("garbage"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
    }
    const struct {
        QString path;
        QSize size;
        QString problem;
    } cases[] = {
        {saved("small", QSize(64, 48)), QSize(64, 48), {}},
        {saved("box", kPreviewBox), kPreviewBox, {}},
        // Larger than the window: scaled down while read, proportions kept.
        {saved("wide", QSize(3000, 1000)), QSize(1600, 533), {}},
        {saved("tall", QSize(500, 2400)), QSize(250, 1200), {}},
        // 1.1 MB of PNG, 20000 x 20000 pixels: refused from its header
        // (decoding it whole took 35 s and 4.8 GB).
        {fixturePath(QStringLiteral("preview-giant.png")), QSize(), QStringLiteral("图片太大（20000×20000 像素），不预览")},
        {garbage, QSize(), QStringLiteral("不是能预览的图片")},
        {dir.filePath(QStringLiteral("missing")), QSize(), QStringLiteral("不是能预览的图片")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QElapsedTimer clock;
        clock.start();
        const PreviewPicture picture = ReadPreviewPicture(c.path);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(picture.image.isNull() ? QSize() : picture.image.size(), c.size);
        EXPECT_EQ(picture.problem, c.problem);
    }
}

TEST(PreviewText, ReadsOnlyTheFirstMebibyte)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(64ll * 1024 * 1024));  // sparse
    file.close();
    EXPECT_EQ(PreviewTextOf(path).size(), 1024 * 1024);
    EXPECT_EQ(PreviewSuffixOf(QStringLiteral("readme")), QStringLiteral("readme"));
    EXPECT_EQ(PreviewKindOf(PreviewSuffixOf(QStringLiteral("a.TIFF"))), PreviewKind::Picture);
}

} // namespace
} // namespace vexlo::test
