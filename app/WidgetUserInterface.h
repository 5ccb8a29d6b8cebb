#pragma once

#include "platform/UserInterface.h"

#include <QFileIconProvider>
#include <QPointer>

class QLabel;
class QTabWidget;
class QWidget;

namespace vexlo {

class CopyFileProgress;
class ScanProgress;

// The window's side of UserInterface: the status label, the two progress
// windows, message boxes and file dialogs, the tab widget and the icons. The
// main window creates it before its widgets exist and attaches them once
// built; until then every call is harmless.
class WidgetUserInterface : public UserInterface {
public:
    struct Widgets {
        QWidget* dialogParent = nullptr;
        QLabel* statusLabel = nullptr;
        ScanProgress* scanProgress = nullptr;
        CopyFileProgress* copyProgress = nullptr;
        QTabWidget* tabWidget = nullptr;
    };
    void attach(const Widgets& widgets);

    void setStatusText(const QString& text) override;
    QString statusText() const override;
    void processEvents() override;

    void showScanProgress() override;
    void closeScanProgress() override;
    void SetScanRange(int minimum, int maximum) override;
    void SetScanValue(int value) override;

    void showCopyProgress() override;
    void StartTotal(int maximum) override;
    void SetTotalValue(int value) override;
    void StartFile(int maximum) override;
    void SetFileValue(int value) override;
    void SetFileName(const QString& text) override;
    void SetFileSize(const QString& text) override;
    void SetSavePath(const QString& path) override;
    void FinishCopy() override;
    void setCopyCompleteText(const QString& text) override;

    // Plain text: the message may carry names read from a disk.
    void information(const QString& title, const QString& text) override;

    QString askExistingFolder(const QString& caption) override;
    QString askOpenFile(const QString& caption, const QString& filter) override;
    QString askSaveFile(const QString& caption, const QString& filter) override;

    void setCurrentPage(int index) override;

    // The platform's icons, or the program's own pictures where the platform
    // gives a null icon.
    QIcon driveIcon() override;
    QIcon folderIcon() override;
    QIcon fileIcon(const QString& fileName) override;

    QFileIconProvider& iconProvider() { return iconProvider_; }

private:
    QPointer<QWidget> dialogParent_;
    QPointer<QLabel> statusLabel_;
    QPointer<ScanProgress> scanProgress_;
    QPointer<CopyFileProgress> copyProgress_;
    QPointer<QTabWidget> tabWidget_;
    QFileIconProvider iconProvider_;
};

} // namespace vexlo
