// The whole road of a recovery through the real window, offscreen, driven as
// a user drives it: the window started with -d on a fixture disk, the
// partition row double-clicked, folders opened by double-click, rows ticked
// with the space bar, the copy started with its button and its two dialogs
// answered in code, a picture and a text previewed by a click, the scan saved
// to a record and loaded again. The copied files are compared with the
// fixture's manifest.
#include "app/CommandLine.h"
#include "app/CopyFileProgress.h"
#include "app/MainWindow.h"
#include "app/Painter.h"
#include "support/Fixtures.h"
#include "tree/TreeRows.h"
#include "support/TreeItem.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace vexlo::test {
namespace {

const QString kImage = QStringLiteral("scan-normal.img");

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString sha256Of(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(contentsOf(path), QCryptographicHash::Sha256).toHex());
}

// The live files of the fixture: path -> sha256 (manifest columns: state,
// kind, record, size, sha256, path).
QMap<QString, QString> liveFiles()
{
    QMap<QString, QString> files;
    for (const QByteArray& raw : contentsOf(fixturePath(kImage) + QStringLiteral(".manifest.txt")).split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (f.size() >= 6 && f[0] == QLatin1String("live") && f[1] == QLatin1String("file"))
            files.insert(f[5], f[4]);
    }
    return files;
}

// Answers every modal dialog that comes up while it lives: message boxes
// with their button, the folder dialog with `folder`, the save and open
// dialogs with `recordFile`. What each dialog was is kept in `seen`.
class DialogAnswers {
public:
    QString folder;
    QString recordFile;
    QStringList seen;

    DialogAnswers()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << QStringLiteral("box: ") + box->windowTitle();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            QString answer = recordFile;
            if (dialog->fileMode() == QFileDialog::Directory || dialog->fileMode() == QFileDialog::DirectoryOnly) {
                seen << QStringLiteral("folder");
                answer = folder;
                dialog->setDirectory(folder);
            } else {
                seen << (dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("save")
                                                                         : QStringLiteral("open"));
                dialog->setDirectory(QFileInfo(recordFile).absolutePath());
            }
            // The whole path typed into the name field: selectFile() would
            // split it against a directory listing that loads in the
            // background, and could answer with the parent folder.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(answer);
            else
                dialog->selectFile(answer);
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }

    QTimer timer_;
};

class Window {
public:
    explicit Window(const QString& image)
    {
        // As main() does it: the command line, then the window.
        const WindowCommandLine line = ParseWindowArguments({QStringLiteral("-d"), image});
        EXPECT_TRUE(line.error.isEmpty());
        MainWindowOptions options;
        options.drivePaths = line.drivePaths;
        options.desktopSize = QSize(1280, 800);
        window = std::make_unique<MainWindow>(options);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        list = window->findChild<QListWidget*>(QStringLiteral("listWidget"));
        tree = window->findChild<QTreeView*>(QStringLiteral("treeView"));
        tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    }

    TestTreeModel& model() const
    {
        if (!rows)
            rows = std::make_unique<TestTreeModel>(*window->model());
        return *rows;
    }
    mutable std::unique_ptr<TestTreeModel> rows;

    // The row called `name` under `parent` (the top level for nullptr).
    TreeItem child(TreeItem parent, const QString& name) const
    {
        const int rows = parent ? parent->rowCount() : model().rowCount();
        for (int r = 0; r < rows; ++r) {
            TreeItem item = parent ? parent->child(r, 0) : model().item(r, 0);
            if (item && item->text() == name)
                return item;
        }
        return nullptr;
    }

    QPoint centreOf(TreeItem item) const
    {
        tree->scrollTo(item->index());
        return tree->visualRect(item->index()).center();
    }
    void doubleClick(TreeItem item) const { doubleClickAt(tree->viewport(), centreOf(item)); }
    // As a mouse does it: a click, then the second press that makes the double-click.
    static void doubleClickAt(QWidget* widget, QPoint at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    }
    void click(TreeItem item) const { QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(item)); }
    void tick(TreeItem item) const
    {
        tree->setCurrentIndex(item->index());
        QTest::keyClick(tree, Qt::Key_Space);
    }
    void press(const char* button) const
    {
        QTest::mouseClick(window->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    }
    void showPage(int page) const
    {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(page).center());
    }

    // The first level of the tree: each volume row's columns 0 and 3-8 and
    // the names under it.
    QStringList firstLevel() const
    {
        QStringList lines;
        for (int r = 0; r < model().rowCount(); ++r) {
            TreeItem volume = model().item(r, 0);
            QStringList cells;
            for (int c : {0, 3, 4, 5, 7, 8})
                cells << CellText(volume->index(), TreeColumn(c));
            lines << cells.join(QLatin1Char('|'));
            for (int k = 0; k < volume->rowCount(); ++k)
                lines << QStringLiteral("  ") + volume->child(k, 0)->text();
        }
        return lines;
    }

    std::unique_ptr<MainWindow> window;
    QListWidget* list = nullptr;
    QTreeView* tree = nullptr;
    QTabWidget* tabs = nullptr;
};

TEST(EndToEnd, ScanOpenTickCopyPreviewSaveAndLoad)
{
    if (!QFileInfo::exists(fixturePath(kImage)))
        GTEST_SKIP() << "scan-normal.img not built";
    const QMap<QString, QString> originals = liveFiles();
    ASSERT_TRUE(originals.contains(QStringLiteral("/D/s/t.txt")));

    Window w(fixturePath(kImage));
    QTemporaryDir work;
    DialogAnswers dialogs;
    dialogs.folder = work.filePath(QStringLiteral("copy"));
    dialogs.recordFile = work.filePath(QStringLiteral("scan.dscn"));
    ASSERT_TRUE(QDir().mkpath(dialogs.folder));

    // The partition row, double-clicked: the scan lists the root.
    ASSERT_GE(w.list->count(), 2);
    const QListWidgetItem* partition = w.list->item(0);
    ASSERT_TRUE(partition->text().startsWith(QLatin1String("disk0:")));
    Window::doubleClickAt(w.list->viewport(), w.list->visualItemRect(partition).center());
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    ASSERT_GE(w.model().rowCount(), 1);
    TreeItem volume = w.model().item(0, 0);
    EXPECT_EQ(CellText(volume->index(), TreeColumn::ReadState), ScanKind::Deleted);

    // Two folders opened, one inside the other; the big one with all its rows.
    TreeItem d = w.child(volume, QStringLiteral("D"));
    ASSERT_NE(d, nullptr);
    w.doubleClick(d);
    TreeItem s = w.child(d, QStringLiteral("s"));
    ASSERT_NE(s, nullptr);
    w.doubleClick(s);
    EXPECT_NE(w.child(s, QStringLiteral("t.txt")), nullptr);
    const auto childNames = [](TreeItem item) {
        QStringList names;
        for (int r = 0; r < item->rowCount(); ++r)
            names << item->child(r, 0)->text();
        return names;
    };
    const QStringList inD = childNames(d);
    EXPECT_TRUE(inD.contains(QStringLiteral("a.txt")));
    TreeItem big = w.child(volume, QStringLiteral("大目录"));
    ASSERT_NE(big, nullptr);
    w.doubleClick(big);
    int bigFiles = 0;
    for (auto it = originals.begin(); it != originals.end(); ++it)
        bigFiles += it.key().startsWith(QStringLiteral("/大目录/")) ? 1 : 0;
    EXPECT_EQ(big->rowCount(), bigFiles);

    // Ticks: the folder D (and so everything in it), the big folder, one file
    // of the root; the volume row becomes partly ticked.
    TreeItem readme = w.child(volume, QStringLiteral("readme.txt"));
    ASSERT_NE(readme, nullptr);
    for (TreeItem item : {d, big, readme})
        w.tick(item);
    EXPECT_EQ(CheckStateOf(s), Qt::Checked);
    EXPECT_EQ(CheckStateOf(volume), Qt::PartiallyChecked);

    // The copy, from its button: the notice, then the folder dialog.
    w.press("SaveFileButton");
    EXPECT_EQ(dialogs.seen.mid(0, 2), (QStringList{QStringLiteral("box: 重要提示！！！"), QStringLiteral("folder")}))
        << dialogs.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(w.window->copyWindow()->isVisible());
    w.window->copyWindow()->close();
    ASSERT_EQ(w.window->session().contentWriter().copyRoot(), QFileInfo(dialogs.folder).canonicalFilePath());
    QString caption = volume->text();
    caption.remove(QLatin1Char(':'));
    const QString copyRoot = dialogs.folder + QLatin1Char('/') + caption.replace(QLatin1Char('/'), QLatin1Char('_'));
    int compared = 0;
    for (auto it = originals.begin(); it != originals.end(); ++it) {
        const QString& path = it.key();
        if (path.startsWith(QLatin1String("/D/")) || path.startsWith(QStringLiteral("/大目录/"))
            || path == QLatin1String("/readme.txt")) {
            EXPECT_EQ(sha256Of(copyRoot + path), it.value()) << path.toStdString();
            ++compared;
        }
    }
    EXPECT_EQ(compared, bigFiles + 3);
    // Nothing that was not ticked.
    QStringList top = QDir(copyRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    top.sort();
    QStringList expected{QStringLiteral("D"), QStringLiteral("readme.txt"), QStringLiteral("大目录")};
    expected.sort();
    EXPECT_EQ(top, expected);

    // The previews, by a click: a picture (the first one at most one folder
    // deep), then the ticked text file of the root.
    QString picturePath;
    for (auto it = originals.begin(); it != originals.end() && picturePath.isEmpty(); ++it)
        if (it.key().endsWith(QLatin1String(".png")) && it.key().count(QLatin1Char('/')) <= 2)
            picturePath = it.key();
    ASSERT_FALSE(picturePath.isEmpty());
    TreeItem pictureRow = volume;
    for (const QString& part : picturePath.mid(1).split(QLatin1Char('/'))) {
        if (pictureRow != volume && !IsListed(pictureRow->index()))
            w.doubleClick(pictureRow);
        pictureRow = w.child(pictureRow, part);
        ASSERT_NE(pictureRow, nullptr) << picturePath.toStdString();
    }
    w.click(pictureRow);
    Painter* preview = w.window->preview();
    ASSERT_TRUE(preview->isVisible());
    preview->grab();
    EXPECT_EQ(preview->windowTitle(), pictureRow->text());
    const QString previewFile = w.window->session().contentWriter().previewFileFor(QStringLiteral("png"));
    EXPECT_EQ(sha256Of(previewFile), originals.value(picturePath));
    EXPECT_EQ(preview->size(), QImage(previewFile).size());

    w.click(readme);
    ASSERT_TRUE(preview->isVisible());
    preview->grab();
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("readme.txt"));
    EXPECT_EQ(preview->label()->text(),
              QTextCodec::codecForName("GBK")->toUnicode(contentsOf(copyRoot + QStringLiteral("/readme.txt"))));
    preview->close();

    // The record: saved from the tree page, loaded from the list page.
    const QStringList scanned = w.firstLevel();
    auto* record = w.window->findChild<QPushButton*>(QStringLiteral("ButtonRecord"));
    ASSERT_EQ(w.tabs->currentIndex(), 1);
    EXPECT_EQ(record->text(), QStringLiteral("保存记录"));
    w.press("ButtonRecord");
    EXPECT_TRUE(dialogs.seen.contains(QStringLiteral("save")));
    const QByteArray saved = contentsOf(dialogs.recordFile);
    EXPECT_TRUE(saved.startsWith("0|")) << saved.left(200).toStdString();

    w.showPage(0);
    EXPECT_EQ(record->text(), QStringLiteral("打开记录"));
    w.press("ButtonRecord");
    EXPECT_TRUE(dialogs.seen.contains(QStringLiteral("open")));
    EXPECT_EQ(w.tabs->currentIndex(), 1);
    EXPECT_EQ(w.firstLevel(), scanned);

    // The loaded tree opens like the scanned one.
    volume = w.model().item(0, 0);
    d = w.child(volume, QStringLiteral("D"));
    ASSERT_NE(d, nullptr);
    w.doubleClick(d);
    EXPECT_EQ(childNames(d), inD);
}

} // namespace
} // namespace vexlo::test
