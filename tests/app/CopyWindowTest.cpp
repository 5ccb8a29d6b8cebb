// End to end through the real window, offscreen: scan an output fixture,
// tick its volume, copy with the notice and the folder dialog answered in
// code, compare the files; then preview a picture and a text.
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
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace vexlo::test {
namespace {

QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Answers the modal dialogs as they come: the notice with its button, the
// folder dialog with `folder`.
void answerDialogs(const QString& folder, int* answered)
{
    QTimer::singleShot(50, [folder, answered] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)->click();
            ++*answered;
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->setDirectory(folder);
            // The whole path typed into the name field: selectFile() splits
            // it against a directory listing that loads in the background,
            // and could answer with the parent folder.
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(folder);
            else
                dialog->selectFile(folder);
            QMetaObject::invokeMethod(dialog, "accept");
            ++*answered;
            return;
        }
        if (*answered < 8)
            answerDialogs(folder, answered);
    });
}

TEST(CopyWindow, ScanTickCopyAndPreview)
{
    MainWindowOptions options;
    options.desktopSize = QSize(1280, 800);
    options.drivePaths = QStringList{fixturePath(QStringLiteral("output-4k.img"))};
    MainWindow window(options);
    window.show();

    window.on_listWidget_doubleClicked(window.findChild<QListWidget*>(QStringLiteral("listWidget"))->model()->index(0, 0));
    TestTreeModel rows(*window.model());
    TestTreeModel* model = &rows;
    ASSERT_GT(model->rowCount(), 0);
    model->item(0, 0)->setCheckState(Qt::Checked);

    QTemporaryDir target;
    int answered = 0;
    answerDialogs(target.path(), &answered);
    window.ergodicAllItemCopy();
    EXPECT_GE(answered, 2);

    QString caption = model->item(0, 0)->text();
    caption.remove(QLatin1Char(':'));
    const QString root = target.path() + QLatin1Char('/') + caption.replace(QLatin1Char('/'), QLatin1Char('_'))
                         + QLatin1Char('/');
    QFile manifest(fixturePath(QStringLiteral("output-4k.img.manifest")));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    int compared = 0;
    for (const QByteArray& raw : manifest.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (f.size() == 5 && f[0] == QLatin1String("file") && !f[4].startsWith(QLatin1String("hostile/"))) {
            EXPECT_EQ(sha256Of(root + f[4]), f[3]) << f[4].toStdString();
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
    EXPECT_TRUE(window.copyWindow()->isVisible());
    // "a/b" and "a\b" meet as "a_b": the second is written as "a_b (2)", so
    // nothing failed and the window keeps its own final text.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("hostile/a_b (2)")));
    EXPECT_FALSE(window.copyWindow()->completeLabel()->text().contains(QStringLiteral("未能写出")));
    EXPECT_FALSE(window.copyWindow()->completeLabel()->text().isEmpty());
    window.copyWindow()->close();

    // Preview: open the folder, click a picture, then a text.
    TreeItem previewFolder = nullptr;
    for (int r = 0; r < model->item(0, 0)->rowCount(); ++r)
        if (model->item(0, 0)->child(r, 0)->text() == QLatin1String("preview"))
            previewFolder = model->item(0, 0)->child(r, 0);
    ASSERT_NE(previewFolder, nullptr);
    window.on_treeView_doubleClicked(previewFolder->index());
    auto rowNamed = [&](const QString& name) -> QModelIndex {
        for (int r = 0; r < previewFolder->rowCount(); ++r)
            if (previewFolder->child(r, 0)->text() == name)
                return previewFolder->child(r, 0)->index();
        return {};
    };
    window.on_treeView_clicked(rowNamed(QStringLiteral("pic.png")));
    ASSERT_TRUE(window.preview()->isVisible());
    window.preview()->grab();
    EXPECT_EQ(window.preview()->windowTitle(), QStringLiteral("pic.png"));
    EXPECT_EQ(window.preview()->size(), QSize(64, 48));  // the window takes the picture's size

    window.on_treeView_clicked(rowNamed(QStringLiteral("gbk.txt")));
    window.preview()->grab();
    EXPECT_EQ(window.preview()->label()->text(), QStringLiteral("中文预览：第一行\n第二行\n"));
    EXPECT_EQ(window.preview()->label()->textFormat(), Qt::PlainText);

    // A picture Qt cannot read gives way to the fallback picture, and the
    // status says why.
    window.on_treeView_clicked(rowNamed(QStringLiteral("broken.png")));
    window.preview()->grab();
    EXPECT_EQ(window.preview()->size(), QSize(800, 600));
    EXPECT_EQ(window.status()->text(), QStringLiteral("无法预览：不是能预览的图片"));

    // A folder named like a text closes the preview.
    window.on_treeView_clicked(rowNamed(QStringLiteral("notes.txt")));
    EXPECT_FALSE(window.preview()->isVisible());
}

} // namespace
} // namespace vexlo::test
