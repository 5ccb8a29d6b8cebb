#pragma once

#include "app/WidgetUserInterface.h"
#include "engine/RecoverySession.h"
#include "engine/TickHandler.h"
#include "tree/RecoveryTreeModel.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>

class QLabel;
namespace Ui { class MainWindow; }

namespace vexlo {

class CopyFileProgress;
class Painter;
class ScanProgress;

// What the program's command line and the tests decide about a window.
struct MainWindowOptions {
    // Drive N is the N-th path (image file or block device); empty: the
    // machine's whole disks.
    QStringList drivePaths;
    // The desktop the window fits itself to; unset: the real desktop.
    std::optional<QSize> desktopSize;
};

// Small screens: a desktop 600 to 800 pixels wide gets the window at its full
// size, fixed; any other keeps 780 × 580, resizable.
struct WindowFit {
    bool fixed = false;
    QSize size;
};
WindowFit FitToDesktop(const QSize& desktop);

// The program's one window. It holds the recovery session (the state behind
// the window) and its UserInterface, the tree model shown by treeView, the
// tick handler, and the two progress windows and the preview window, which
// are top-level windows of their own.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const MainWindowOptions& options = {});
    ~MainWindow() override;

    RecoverySession& session() { return session_; }
    WidgetUserInterface& windowUi() { return windowUi_; }
    TickHandler& tickHandler() { return tickHandler_; }
    RecoveryTreeModel* model() const { return recoveryModel; }
    QLabel* status() const { return statusLabel; }
    Painter* preview() const { return previewWidget.get(); }
    CopyFileProgress* copyWindow() const { return copyProgress.get(); }
    ScanProgress* scanWindow() const { return scanProgress.get(); }

    // Empties the tree and restores its columns: the ten header labels,
    // widths 430 for column 0, 0 for columns 2 to 8, 200 for column 9, and a
    // column 8 that cannot be dragged open.
    void ResetRecovery();

public slots:
    // The order is the meta-object's slot order.
    void showTip();
    void on_ReloadButton_released();
    void SelectedFileSize();
    void on_ScanButton_clicked();
    void on_listWidget_clicked(const QModelIndex& index);
    void on_listWidget_doubleClicked(const QModelIndex& index);
    void on_treeView_doubleClicked(const QModelIndex& index);
    void ergodicAllItemCopy();
    void ergodicItemCopy(const QModelIndex& index, QString FileSavePath);
    void FulScanRecovery();
    void on_SaveFileButton_clicked();
    void on_treeView_clicked(const QModelIndex& index);
    void StopFileSize();
    void on_tabWidget_currentChanged(int index);
    void on_ButtonRecord_clicked();

private:
    void restoreTreeView();
    void fillDiskList();

    // Declared first: the session and the tick handler talk through it.
    WidgetUserInterface windowUi_;
    RecoverySession session_;
    TickHandler tickHandler_;

    std::unique_ptr<Painter> previewWidget;
    std::unique_ptr<CopyFileProgress> copyProgress;
    std::unique_ptr<ScanProgress> scanProgress;
    std::unique_ptr<Ui::MainWindow> ui;
    QLabel* statusLabel = nullptr;
    RecoveryTreeModel* recoveryModel = nullptr;
};

} // namespace vexlo
