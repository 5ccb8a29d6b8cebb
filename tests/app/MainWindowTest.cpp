/*
 * Builds the main window and compares its widgets, texts, layouts, slots and reactions with fixed
 * expected values. Most tests make their own WindowUnderTest, look widgets up by object name and
 * read results back from the widgets, the status label and the session, so no window state passes
 * from one test to the next. Input arrives as a simulated click, a triggered action or a direct
 * slot call. Where a modal box is expected, a zero timer that answers it is queued first, because
 * the call that opens the box does not return until the box is closed. Two tests construct
 * MainWindow from options themselves, since they need a particular image path.
 */
#include "AppTestSupport.h"

#include "app/CopyFileProgress.h"
#include "app/Painter.h"
#include "app/ScanProgress.h"
#include "tree/TreeRows.h"
#include "support/Fixtures.h"
#include "support/TreeItem.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace vexlo;
using vexlo::test::WindowUnderTest;

namespace {

// Renders the icon at one size and in one pixel format, so that two icons loaded separately can be
// compared pixel by pixel with QImage's operator==.
QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A name that is not in the resources gives a null image rather than an error. Two null images
// compare equal, which is why callers also check that the resource picture is not null.
QImage resourcePicture(const char* name)
{
    return pictureOf(QIcon(QStringLiteral(":/images/") + QLatin1String(name)));
}

// Wraps the UTF-8 text in the exact markup the tool tips carry. The result is compared as a whole
// string, so a changed space or colour in the markup fails the test as surely as a changed word.
QString richTip(const char* text)
{
    return QStringLiteral("<html><head/><body><p><span style=\" color:#ffaa00;\">") + QString::fromUtf8(text)
         + QStringLiteral("</span></p></body></html>");
}

} // namespace

TEST(MainWindow, WindowAndLayoutsAsTheFormDrawsThem)
{
    WindowUnderTest t;
    MainWindow& w = *t.window;
    EXPECT_EQ(w.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vexlo数据恢复软件 v2.4"));
    EXPECT_EQ(w.size(), QSize(780, 580));
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    // Compared character for character, including the newline between the two declarations and the
    // absence of a semicolon after the last one.
    EXPECT_EQ(w.styleSheet(), QStringLiteral(
        "background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 rgba(200, 255, 0, 255), "
        "stop:1 rgba(255, 255, 255, 255));\ncolor: rgb(170, 0, 255)"));
    EXPECT_EQ(pictureOf(w.windowIcon()), resourcePicture("tb.ico"));
    EXPECT_FALSE(resourcePicture("tb.ico").isNull());

    QWidget* central = t.find<QWidget>("centralWidget");
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(w.centralWidget(), central);
    auto* outer = qobject_cast<QHBoxLayout*>(central->layout());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->objectName(), QStringLiteral("horizontalLayout_2"));
    EXPECT_EQ(outer->spacing(), 6);
    EXPECT_EQ(outer->contentsMargins(), QMargins(11, 11, 11, 11));
    // An ASSERT, because itemAt() returns null past the end and the next lines dereference its
    // result.
    ASSERT_EQ(outer->count(), 2);
    auto* buttons = qobject_cast<QVBoxLayout*>(outer->itemAt(0)->layout());
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->objectName(), QStringLiteral("verticalLayout"));
    EXPECT_EQ(buttons->spacing(), 6);
    EXPECT_EQ(outer->itemAt(1)->widget(), t.find<QTabWidget>("tabWidget"));

    const char* order[] = {"ScanButton", "ReloadButton", "SaveFileButton", "ButtonRecord"};
    // Four buttons at indexes 0 to 3, then two spacers at 4 and 5. The loops below rely on this
    // split.
    ASSERT_EQ(buttons->count(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buttons->itemAt(i)->widget()->objectName(), QLatin1String(order[i]));
    for (int i = 4; i < 6; ++i) {
        // spacerItem() is null for a widget or a nested layout, so this also proves what kind of
        // item sits here.
        QSpacerItem* spacer = buttons->itemAt(i)->spacerItem();
        ASSERT_NE(spacer, nullptr);
        EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        // Expanding spacers take up the spare height below the buttons, which keeps the buttons
        // together at the top when the window grows.
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }

    for (const char* name : {"horizontalLayout", "horizontalLayout_3"}) {
        auto* layout = t.find<QHBoxLayout>(name);
        ASSERT_NE(layout, nullptr) << name;
        EXPECT_EQ(layout->spacing(), 6);
        EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11));
    }
    EXPECT_EQ(t.find<QHBoxLayout>("horizontalLayout")->itemAt(0)->widget(), t.find<QListWidget>("listWidget"));
    EXPECT_EQ(t.find<QHBoxLayout>("horizontalLayout_3")->itemAt(0)->widget(), t.find<QTreeView>("treeView"));
    // QMainWindow::statusBar() creates a bar when there is none. Such a bar would have no object
    // name, so the comparison with the named one would fail.
    EXPECT_EQ(w.statusBar(), t.find<QStatusBar>("statusBar"));
}

TEST(MainWindow, ButtonsTextsFontsTipsAndPictures)
{
    WindowUnderTest t;
    // Shared by two rows of the table: the save button and the record button carry the same tip.
    const char* saveTip = "软件扫描到数据后，点击保存文件，把文件保存到其它盘里";
    struct Button { const char* name; const char* text; const char* picture; const char* tip; };
    const Button cases[] = {
        {"ScanButton", "扫描恢复", "scan.png", "先选择要恢复的盘（分区），再点击扫描磁盘"},
        {"ReloadButton", "刷新磁盘", "Reload.png", "如果还看不到要恢复的盘，点击加载磁盘按钮，重新加载"},
        {"SaveFileButton", "保存文件", "save.png", saveTip},
        {"ButtonRecord", "打开记录", "OpenRecord.png", saveTip},
    };
    for (const Button& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = t.find<QPushButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(button->font().family(), QStringLiteral("楷体"));
        EXPECT_EQ(button->font().pointSize(), 12);
        EXPECT_TRUE(button->font().bold());
        // 75 is QFont::Bold on the weight scale of Qt 5, so this agrees with the bold() check
        // above.
        EXPECT_EQ(button->font().weight(), 75);
        EXPECT_EQ(button->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
        EXPECT_EQ(button->toolTip(), richTip(c.tip));
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_EQ(pictureOf(button->icon()), resourcePicture(c.picture));
        // Without this, a picture missing both from the button and from the resources would pass
        // the comparison above as null against null.
        EXPECT_FALSE(resourcePicture(c.picture).isNull());
    }
}

TEST(MainWindow, PagesListAndTree)
{
    WindowUnderTest t;
    auto* tabs = t.find<QTabWidget>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(0)->objectName(), QStringLiteral("tab"));
    EXPECT_EQ(tabs->widget(1)->objectName(), QStringLiteral("tab_3"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("第1步：选择需要恢复的盘扫描"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("第2步：选中数据复制出来"));

    auto* list = t.find<QListWidget>("listWidget");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->font().family(), QStringLiteral("楷体"));
    EXPECT_EQ(list->font().pointSize(), 20);
    EXPECT_EQ(list->styleSheet(), QStringLiteral("color: rgb(255, 85, 0);"));
    EXPECT_EQ(list->toolTip(), QStringLiteral("双击需要恢复的盘，开始恢复数据"));
    EXPECT_EQ(list->iconSize(), QSize(50, 50));

    auto* tree = t.find<QTreeView>("treeView");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->font().pointSize(), 11);
    // The tree sets a point size but keeps the application's font family, unlike the list, which
    // names its own.
    EXPECT_EQ(tree->font().family(), QApplication::font().family());
    EXPECT_FALSE(tree->alternatingRowColors());
    EXPECT_TRUE(tree->isSortingEnabled());
    // With no edit triggers a double-click on a row cannot start an inline edit of its text, which
    // leaves the gesture to the double-click slot.
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(tree->model(), t.window->model());
    // The view is the model's QObject parent, so the model is deleted together with the tree and
    // must not be deleted by anyone else.
    EXPECT_EQ(t.window->model()->parent(), tree);
}

TEST(MainWindow, SlotsInTheirDeclaredOrder)
{
    // Signatures are in Qt's normalized form, where a const reference parameter is written as the
    // plain type. Adding, renaming or moving a slot means changing this list as well.
    const QStringList expected{
        "showTip()", "on_ReloadButton_released()", "SelectedFileSize()", "on_ScanButton_clicked()",
        "on_listWidget_clicked(QModelIndex)", "on_listWidget_doubleClicked(QModelIndex)",
        "on_treeView_doubleClicked(QModelIndex)", "ergodicAllItemCopy()", "ergodicItemCopy(QModelIndex,QString)",
        "FulScanRecovery()", "on_SaveFileButton_clicked()", "on_treeView_clicked(QModelIndex)", "StopFileSize()",
        "on_tabWidget_currentChanged(int)", "on_ButtonRecord_clicked()"};
    const QMetaObject& meta = MainWindow::staticMetaObject;
    QStringList declared;
    // methodOffset() skips the methods inherited from the base classes. The meta-object keeps
    // slots in declaration order, so the collected list can be compared as a sequence and not just
    // as a set.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Slot)
            declared << QString::fromLatin1(meta.method(i).methodSignature());
    }
    EXPECT_EQ(declared, expected);
}

TEST(MainWindow, AfterStartUp)
{
    WindowUnderTest t;
    // The refresh wrote its own status first; the start-up text replaces it.
    EXPECT_EQ(t.window->status()->text(), QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
    EXPECT_EQ(t.find<QTabWidget>("tabWidget")->currentIndex(), 0);
    auto* record = t.find<QPushButton>("ButtonRecord");
    EXPECT_EQ(record->text(), QStringLiteral("打开记录"));
    EXPECT_EQ(pictureOf(record->icon()), resourcePicture("OpenRecord.png"));

    QLabel* status = t.window->status();
    EXPECT_EQ(status->parentWidget(), t.find<QStatusBar>("statusBar"));
    EXPECT_EQ(status->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(t.window->session().rowWork, RecoverySession::RowWork::Idle);

    // The disk list shows the refresh's rows, each with the drive icon.
    auto* list = t.find<QListWidget>("listWidget");
    // The sizes must agree before the loop uses one index for both the widget's rows and the
    // session's rows.
    ASSERT_EQ(list->count(), t.window->session().diskRows.size());
    ASSERT_GE(list->count(), 1);
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->text(), t.window->session().diskRows.at(i));
        EXPECT_FALSE(list->item(i)->icon().isNull());
    }
    EXPECT_TRUE(list->item(list->count() - 1)->text().startsWith(QStringLiteral("物理盘0 ")));

    // The three other windows exist, hidden, without a parent.
    for (QWidget* other : {static_cast<QWidget*>(t.window->preview()), static_cast<QWidget*>(t.window->copyWindow()),
                           static_cast<QWidget*>(t.window->scanWindow())}) {
        // These windows have no parent to delete them or to hide them along with it, so their
        // lifetime and visibility are managed apart from the main window's widget tree.
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->parentWidget(), nullptr);
        EXPECT_TRUE(other->isWindow());
        EXPECT_FALSE(other->isVisible());
    }
}

TEST(MainWindow, ReloadButtonRefreshesTheList)
{
    WindowUnderTest t;
    auto* list = t.find<QListWidget>("listWidget");
    // Kept from before the click, so that the check after it shows the refresh really ran and did
    // not merely leave a filled list behind.
    const QString startText = t.window->status()->text();
    QTest::mouseClick(t.find<QPushButton>("ReloadButton"), Qt::LeftButton);
    EXPECT_NE(t.window->status()->text(), startText); // the refresh writes its own status
    ASSERT_EQ(list->count(), t.window->session().diskRows.size());
    EXPECT_GE(list->count(), 1);

    // Refused while another operation runs: the rows stay as they are.
    const QString refreshed = t.window->status()->text();
    // The marker is written to the widget alone. A refresh would fill the list again from the
    // drives and wipe it out, so its survival shows that the slot returned early.
    list->item(0)->setText(QStringLiteral("kept"));
    // Sets the busy state by hand instead of starting a real operation. The slot is then called
    // directly and must leave both the rows and the status alone.
    t.window->session().rowWork = RecoverySession::RowWork::Running;
    t.window->on_ReloadButton_released();
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("kept"));
    EXPECT_EQ(t.window->status()->text(), refreshed);
    // Put back by hand, as no real operation is there to finish and do it.
    t.window->session().rowWork = RecoverySession::RowWork::Idle;
}

TEST(MainWindow, RecordButtonFollowsTheTabPage)
{
    WindowUnderTest t;
    auto* tabs = t.find<QTabWidget>("tabWidget");
    auto* record = t.find<QPushButton>("ButtonRecord");
    // The page change makes the tab widget emit currentChanged, and the button's text and icon
    // follow from that. Page 1 offers saving a record, page 0 opening one.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(record->text(), QStringLiteral("保存记录"));
    EXPECT_EQ(pictureOf(record->icon()), resourcePicture("SaveRecord.png"));
    tabs->setCurrentIndex(0);
    EXPECT_EQ(record->text(), QStringLiteral("打开记录"));
    EXPECT_EQ(pictureOf(record->icon()), resourcePicture("OpenRecord.png"));
    // Any other page changes nothing.
    t.window->on_tabWidget_currentChanged(5);
    // Page 5 does not exist, so the tab widget could not emit it; the slot is called directly. The
    // button must keep what page 0 gave it.
    EXPECT_EQ(record->text(), QStringLiteral("打开记录"));
    // The engine turns pages through its UserInterface.
    t.window->windowUi().setCurrentPage(1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(record->text(), QStringLiteral("保存记录"));
}

TEST(MainWindow, ScanButtonWithoutASelectedRowLeavesTheLetterS)
{
    WindowUnderTest t;
    auto* list = t.find<QListWidget>("listWidget");
    // Row -1 clears the current row, so the scan has nothing to start on.
    list->setCurrentRow(-1);
    // The scan asks for a row first, in a box of its own.
    QString asked;
    // Queued before the click, this fires inside the box's own event loop and closes it; otherwise
    // the click below would never return. If no box opens, the text stays empty and the comparison
    // fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        }
    });
    QTest::mouseClick(t.find<QPushButton>("ScanButton"), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("温馨提示|请先选择需要恢复的盘"));
    EXPECT_EQ(t.window->status()->text(), QStringLiteral("s"));
    // The refused scan must leave the session idle, since a state left at Running would make later
    // operations such as the reload refuse to start.
    EXPECT_EQ(t.window->session().rowWork, RecoverySession::RowWork::Idle);
}

TEST(MainWindow, ContextMenuOfTheTree)
{
    WindowUnderTest t;
    auto* tree = t.find<QTreeView>("treeView");
    // With this policy Qt builds the menu from the widget's own action list, so the order of
    // actions() is the order the user sees.
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> actions = tree->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("复制勾选的文件"));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("计算选中文件的大小"));
    EXPECT_EQ(actions.at(2)->text(), QStringLiteral("终止计算文件大小"));
    for (QAction* action : actions)
        EXPECT_EQ(action->parent(), t.window.get());

    // With nothing scanned the copy returns silently (nothing is ticked) and
    // the size walk ends at once with an empty total.
    const QString status = t.window->status()->text();
    actions.at(0)->trigger();
    EXPECT_EQ(t.window->status()->text(), status);
    // The walk is finished when trigger() returns, so its closing text can be read at once,
    // without waiting for events.
    actions.at(1)->trigger();
    EXPECT_EQ(t.window->status()->text(), QStringLiteral("计算完毕,选中的文件大小：0B 文件个数:0"));
    EXPECT_EQ(t.window->session().selectedSize, 0);
    EXPECT_FALSE(t.window->session().sizeStopRequested);
    // Stopping only raises a flag. With no walk under way nothing reacts to it, so it is still set
    // here.
    actions.at(2)->trigger();
    EXPECT_TRUE(t.window->session().sizeStopRequested);
}

TEST(MainWindow, SmallScreenRule)
{
    struct Case { QSize desktop; bool fixed; QSize size; };
    // The width bounds are both inclusive: 600 and 800 give a window fixed at the desktop's size,
    // while 599 and 801, one pixel outside, fall back to a resizable 780 x 580.
    const Case cases[] = {
        {{800, 600}, true, {800, 600}},
        {{600, 480}, true, {600, 480}},
        {{801, 600}, false, {780, 580}},
        {{599, 480}, false, {780, 580}},
        {{1920, 1080}, false, {780, 580}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop.width());
        const WindowFit fit = FitToDesktop(c.desktop);
        EXPECT_EQ(fit.fixed, c.fixed);
        EXPECT_EQ(fit.size, c.size);
    }

    WindowUnderTest small(QSize(800, 600));
    // Equal minimum and maximum sizes are how a fixed size shows up in Qt; the wide case below
    // checks that they differ.
    EXPECT_EQ(small.window->minimumSize(), QSize(800, 600));
    EXPECT_EQ(small.window->maximumSize(), QSize(800, 600));
    WindowUnderTest wide(QSize(801, 600));
    EXPECT_EQ(wide.window->size(), QSize(780, 580));
    EXPECT_NE(wide.window->minimumSize(), wide.window->maximumSize());
}

TEST(MainWindow, ResetRestoresTheTreeColumns)
{
    WindowUnderTest t;
    auto* tree = t.find<QTreeView>("treeView");
    RecoveryTreeModel* model = t.window->model();
    RecoveryTree& rows = t.window->session().tree();
    // Rows and a widened column are set up first, so that the reset has something to undo. On an
    // untouched tree the checks below could pass without it doing anything.
    const RowId volume = rows.appendVolume(NtfsVolume("C:"));
    rows.appendFile(volume, EntryNamed("a.txt", 64));
    tree->header()->resizeSection(3, 120);

    // The scan calls it through the session.
    t.window->session().ResetRecovery();
    EXPECT_EQ(model->rowCount(), 0);
    // The rows go but the ten columns and their headings must remain.
    ASSERT_EQ(model->columnCount(), 10);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("文件名"));
    EXPECT_EQ(model->headerData(9, Qt::Horizontal).toString(), QStringLiteral("最后访问时间"));
    QHeaderView* header = tree->header();
    EXPECT_EQ(header->sectionSize(0), 430);
    EXPECT_EQ(header->sectionSize(1), header->defaultSectionSize());
    // Columns 2 to 8 are kept out of sight by zero width. Column 3, widened to 120 above, has to
    // be back at 0.
    for (int c = 2; c <= 8; ++c)
        EXPECT_EQ(header->sectionSize(c), 0) << c;
    EXPECT_EQ(header->sectionSize(9), 200);
    // Fixed mode stops the user from dragging this zero-width column open.
    EXPECT_EQ(header->sectionResizeMode(8), QHeaderView::Fixed);
    // The reset empties the model in place. Replacing it would leave the view and other holders of
    // the pointer with a different object.
    EXPECT_EQ(tree->model(), model);
}

TEST(MainWindow, TicksInTheTreePropagate)
{
    WindowUnderTest t;
    TestTreeModel model(*t.window->model());
    RecoveryTree& rows = model.tree();
    TreeItem volume = model.itemOf(rows.appendVolume(NtfsVolume("C:")));
    TreeItem dir = model.itemOf(rows.appendDirectory(volume, EntryNamed("docs", 64)));
    TreeItem a = model.itemOf(rows.appendFile(dir, EntryNamed("a.txt", 65)));
    TreeItem b = model.itemOf(rows.appendFile(dir, EntryNamed("b.txt", 66)));
    // A leftover total from an earlier size count. A tick changes the selection, so both this
    // number and the status text must be cleared, as the checks below show.
    t.window->session().selectedSize = 4096;
    // One tick travels both ways: down to the two files, and up to the volume, whose only child is
    // now fully ticked.
    dir->setCheckState(Qt::Checked);
    EXPECT_EQ(a->checkState(), Qt::Checked);
    EXPECT_EQ(b->checkState(), Qt::Checked);
    EXPECT_EQ(volume->checkState(), Qt::Checked);
    EXPECT_EQ(t.window->status()->text(), QString());
    EXPECT_EQ(t.window->session().selectedSize, 0);
    // One of two files remains ticked, so the folder becomes partial, and the volume above it
    // takes over that partial state.
    b->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dir->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(volume->checkState(), Qt::PartiallyChecked);
}

TEST(MainWindow, ThePreviewReadsWhatItShowsIntoAFolderThatLeavesWithTheWindow)
{
    const QString image = test::fixturePath(QStringLiteral("preview.img"));
    if (!QFileInfo::exists(image))
        GTEST_SKIP() << "preview.img not built";
    const QDir programDir(QCoreApplication::applicationDirPath());
    // Listed before the window exists, hidden entries included, so that the later comparison
    // catches anything the window or the preview leaves beside the program.
    const QStringList besideProgram = programDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    MainWindowOptions options;
    options.desktopSize = QSize(1280, 800);
    options.drivePaths = QStringList{image};
    // Held by pointer so that the window can be destroyed in the middle of the test, while the
    // fate of its folder can still be checked.
    auto window = std::make_unique<MainWindow>(options);
    // Starts the scan of list row 0 through the session, without a mouse event. The scan is
    // complete on return, as the rows are read straight after.
    window->session().on_listWidget_doubleClicked(0);
    TestTreeModel model(*window->model());
    ASSERT_GT(model.rowCount(), 0);
    TreeItem volume = model.item(0, 0);
    // Calls the click slot for the top-level row with this name. It returns false when there is no
    // such row, so a fixture without the file fails at the ASSERT instead of checking the previous
    // preview again.
    const auto click = [&](const QString& name) {
        for (int r = 0; r < volume->rowCount(); ++r)
            if (volume->child(r, 0)->text() == name) {
                window->on_treeView_clicked(volume->child(r, 0)->index());
                // grab() paints the preview synchronously, so the checks that follow see it as
                // painted without running an event loop.
                window->preview()->grab();
                return true;
            }
        return false;
    };

    ASSERT_TRUE(click(QStringLiteral("small.png")));
    EXPECT_EQ(window->preview()->size(), QSize(64, 48));
    // Larger than the window: scaled down to fit, proportions kept.
    ASSERT_TRUE(click(QStringLiteral("wide.png")));
    EXPECT_EQ(window->preview()->size(), QSize(1600, 533));
    // 20000 x 20000 pixels in 1.1 MB: refused from its header, at once.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(click(QStringLiteral("giant.png")));
    // At 4 bytes a pixel, 20000 x 20000 pixels would need 1.6 GB once decoded. The time limit is
    // there to fail if the picture is decoded before it is refused.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(window->preview()->size(), QSize(800, 600));
    EXPECT_EQ(window->status()->text(), QStringLiteral("无法预览：图片太大（20000×20000 像素），不预览"));
    ASSERT_TRUE(click(QStringLiteral("big.txt")));
    // Only the beginning is compared, so the test does not depend on how much of the big file is
    // shown.
    EXPECT_TRUE(window->preview()->label()->text().startsWith(QStringLiteral("line 0000000 of a text")));

    // Nothing beside the program; a folder of the window's own under the
    // system's temporary folder, gone with the window.
    const QString folder = window->session().previewFolder();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // Shows that the folder was really in use, so that its absence after the reset means it was
    // removed and not that it never existed.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/temp3")));
    EXPECT_EQ(programDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), besideProgram);
    window.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(MainWindow, ADriveThatCannotBeOpenedIsNamedInTheStatus)
{
    // A new temporary folder is empty, so the path below is certain not to exist.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.img"));
    MainWindowOptions options;
    options.desktopSize = QSize(1280, 800);
    options.drivePaths = QStringList{missing};
    MainWindow window(options);
    // The text is in place as soon as the constructor returns, and the usual start-up text must
    // not replace it, or the user would not learn which drive failed.
    EXPECT_EQ(window.status()->text(), QStringLiteral("   无法打开 ") + missing + QStringLiteral("：文件或设备不存在"));
}

TEST(MainWindow, DiskTextIsShownAsPlainText)
{
    WindowUnderTest t;
    EXPECT_EQ(t.window->status()->textFormat(), Qt::PlainText);
    EXPECT_EQ(t.window->preview()->label()->textFormat(), Qt::PlainText);

    // Starts at the opposite of the expected value, so the test also fails if no box ever opens.
    Qt::TextFormat shown = Qt::RichText;
    QString text;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->textFormat();
            text = box->text();
            box->accept();
        }
    });
    // The sample looks like markup on purpose: under Qt's default automatic format a label or
    // message box would render it as bold, whereas text read from a disk has to appear literally.
    t.window->windowUi().information(QStringLiteral("提示"), QStringLiteral("<b>label</b>"));
    EXPECT_EQ(shown, Qt::PlainText);
    EXPECT_EQ(text, QStringLiteral("<b>label</b>"));
}

TEST(MainWindow, WindowUserInterfaceReachesTheWidgets)
{
    WindowUnderTest t;
    WidgetUserInterface& ui = t.window->windowUi();
    ui.setStatusText(QStringLiteral("   刷新磁盘成功~!"));
    EXPECT_EQ(t.window->status()->text(), QStringLiteral("   刷新磁盘成功~!"));
    EXPECT_EQ(ui.statusText(), QStringLiteral("   刷新磁盘成功~!"));
    // The range comes before the value because QProgressBar ignores a value outside its range. The
    // 40 read back is the raw value between 5 and 50, not a percentage, which would be about 77.
    ui.SetScanRange(5, 50);
    ui.SetScanValue(40);
    EXPECT_EQ(t.window->scanWindow()->findChild<QProgressBar*>(QStringLiteral("progressBar_Scan"))->value(), 40);
    EXPECT_FALSE(ui.driveIcon().isNull());
    EXPECT_FALSE(ui.folderIcon().isNull());
    EXPECT_FALSE(ui.fileIcon(QStringLiteral("photo.jpg")).isNull());
    // A name without an extension must still get an icon, so that no file row is left without one.
    EXPECT_FALSE(ui.fileIcon(QStringLiteral("no-extension")).isNull());
}
