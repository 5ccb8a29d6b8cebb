#include "app/MainWindow.h"

#include "app/CopyFileProgress.h"
#include "app/Painter.h"
#include "app/ScanProgress.h"
#include "tree/RecoveryTree.h"

#include "ui_MainWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidgetItem>
#include <QScreen>

// The pictures live in the static GUI library; this pulls them in.
static void initFormPictures()
{
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(preview);
}

namespace vexlo {

namespace {

QSize desktopSize()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->virtualSize();
    return {};
}

} // namespace

WindowFit FitToDesktop(const QSize& desktop)
{
    if (desktop.width() >= 600 && desktop.width() <= 800)
        return {true, desktop};
    return {false, QSize(780, 580)};
}

MainWindow::MainWindow(const MainWindowOptions& options)
    : QMainWindow(nullptr),
      session_(windowUi_),
      tickHandler_(session_)
{
    initFormPictures();

    // The preview and the two progress windows are top-level windows of their
    // own, hidden until an operation shows them.
    previewWidget = std::make_unique<Painter>();
    copyProgress = std::make_unique<CopyFileProgress>();
    scanProgress = std::make_unique<ScanProgress>();

    // Building the form leaves the tab on page 1 with no slot connected to
    // it yet; the switch to page 0 below then sets the record button.
    ui = std::make_unique<Ui::MainWindow>();
    ui->setupUi(this);

    const WindowFit fit = FitToDesktop(options.desktopSize.value_or(desktopSize()));
    if (fit.fixed)
        setFixedSize(fit.size);

    ui->listWidget->setIconSize(QSize(50, 50));

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    statusLabel->setMinimumSize(statusLabel->sizeHint());
    ui->statusBar->addWidget(statusLabel, 0);

    windowUi_.attach({this, statusLabel, scanProgress.get(), copyProgress.get(), ui->tabWidget});
    ui->tabWidget->setCurrentIndex(0);

    recoveryModel = new RecoveryTreeModel(session_.tree(), &windowUi_, ui->treeView);
    session_.resetRecoveryView = [this] { restoreTreeView(); };
    ResetRecovery();
    ui->treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    tickHandler_.attach(session_.tree());

    auto* copyAction = new QAction(QStringLiteral("复制勾选的文件"), this);
    auto* sizeAction = new QAction(QStringLiteral("计算选中文件的大小"), this);
    auto* stopAction = new QAction(QStringLiteral("终止计算文件大小"), this);
    ui->treeView->addAction(copyAction);
    ui->treeView->addAction(sizeAction);
    ui->treeView->addAction(stopAction);
    connect(copyAction, &QAction::triggered, this, &MainWindow::ergodicAllItemCopy);
    connect(sizeAction, &QAction::triggered, this, &MainWindow::SelectedFileSize);
    connect(stopAction, &QAction::triggered, this, &MainWindow::StopFileSize);
    ui->treeView->setContextMenuPolicy(Qt::ActionsContextMenu);

    session_.drives().setPaths(options.drivePaths);
    on_ReloadButton_released();

    // A drive that could not be opened keeps the refresh's text, which names
    // it and says why.
    if (!session_.diskList.isEmpty() && session_.drivesNotOpenedText().isEmpty())
        statusLabel->setText(QStringLiteral("双击需要恢复的盘,开始扫描恢复数据"));
}

MainWindow::~MainWindow()
{
    // The session must not call back into a view that is going away.
    session_.resetRecoveryView = nullptr;
    // The model watches the session's tree, and the session goes before the
    // widgets that would delete it: it goes first.
    ui->treeView->setModel(nullptr);
    delete recoveryModel;
    recoveryModel = nullptr;
}

void MainWindow::ResetRecovery()
{
    session_.ResetRecovery();
}

void MainWindow::restoreTreeView()
{
    QTreeView* view = ui->treeView;
    view->setModel(recoveryModel);
    // Columns 2 to 8 keep their data but take no room. The header would
    // otherwise round a width of 0 up to its minimum section size.
    view->header()->setMinimumSectionSize(0);
    view->setColumnWidth(col(TreeColumn::Name), 430);
    for (int c = col(TreeColumn::Created); c <= col(TreeColumn::ReadState); ++c)
        view->setColumnWidth(c, 0);
    view->setColumnWidth(col(TreeColumn::LastAccess), 200);
    view->header()->setSectionResizeMode(col(TreeColumn::ReadState), QHeaderView::Fixed);
}

void MainWindow::fillDiskList()
{
    ui->listWidget->clear();
    const QIcon icon = windowUi_.driveIcon();
    for (const QString& row : session_.diskRows)
        ui->listWidget->addItem(new QListWidgetItem(icon, row));
}

void MainWindow::showTip()
{
    statusLabel->setText(QStringLiteral("s"));
}

void MainWindow::on_ReloadButton_released()
{
    // A refresh in the middle of a scan or a listing would replace the lists
    // the running operation reads; the session refuses it, and the rows stay.
    if (session_.isBusy())
        return;
    session_.on_ReloadButton_released();
    fillDiskList();
}

void MainWindow::SelectedFileSize()
{
    previewWidget->close();
    session_.SelectedFileSize();
}

void MainWindow::on_ScanButton_clicked()
{
    on_listWidget_doubleClicked(ui->listWidget->currentIndex());
}

void MainWindow::on_listWidget_clicked(const QModelIndex&)
{
}

void MainWindow::on_listWidget_doubleClicked(const QModelIndex& index)
{
    // An invalid index (nothing chosen) has row -1.
    session_.on_listWidget_doubleClicked(index.row());
}

void MainWindow::on_treeView_doubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        session_.on_treeView_doubleClicked(recoveryModel->rowOf(index));
}

void MainWindow::ergodicAllItemCopy()
{
    previewWidget->close();
    session_.ergodicAllItemCopy();
}

void MainWindow::ergodicItemCopy(const QModelIndex& index, QString FileSavePath)
{
    if (index.isValid())
        session_.ergodicItemCopy(recoveryModel->rowOf(index), FileSavePath);
}

void MainWindow::FulScanRecovery()
{
}

void MainWindow::on_SaveFileButton_clicked()
{
    ergodicAllItemCopy();
}

void MainWindow::on_treeView_clicked(const QModelIndex& index)
{
    const RowId row = index.isValid() ? recoveryModel->rowOf(index) : RowId();
    switch (session_.on_treeView_clicked(row)) {
    case RecoverySession::PreviewAction::Show:
        previewWidget->setPreview(session_.contentWriter().previewFileFor(session_.previewSuffix),
                                  session_.previewName, session_.previewSuffix);
        if (!previewWidget->problem().isEmpty())
            windowUi_.setStatusText(QStringLiteral("无法预览：") + previewWidget->problem());
        previewWidget->show();
        break;
    case RecoverySession::PreviewAction::Close:
        previewWidget->close();
        break;
    case RecoverySession::PreviewAction::None:
        break;
    }
}

void MainWindow::StopFileSize()
{
    session_.StopFileSize();
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (index == 0) {
        ui->ButtonRecord->setText(QStringLiteral("打开记录"));
        ui->ButtonRecord->setIcon(QIcon(QStringLiteral(":/images/OpenRecord.png")));
    } else if (index == 1) {
        ui->ButtonRecord->setText(QStringLiteral("保存记录"));
        ui->ButtonRecord->setIcon(QIcon(QStringLiteral(":/images/SaveRecord.png")));
    }
}

void MainWindow::on_ButtonRecord_clicked()
{
    // The button's text tells the page: "打开记录" loads, "保存记录" saves.
    session_.on_ButtonRecord_clicked(ui->ButtonRecord->text());
}

} // namespace vexlo
