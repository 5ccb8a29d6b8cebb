#pragma once

#include <QIcon>
#include <QString>

namespace vexlo {

// Everything the engine may ask of whoever shows it. The window implements it
// with widgets (status label, progress windows, dialogs), vexlo-cli with
// stderr and the command-line arguments, the tests with a recorder. The engine
// never touches a widget directly, so it runs the same way in all three.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // The one status label of the main window.
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;

    // Lets the event loop run once, so a long operation keeps the window alive.
    virtual void processEvents() = 0;

    // The scan progress window: shown for a scan, a search or a record load.
    virtual void showScanProgress() = 0;
    virtual void closeScanProgress() = 0;
    virtual void SetScanRange(int minimum, int maximum) = 0;
    virtual void SetScanValue(int value) = 0;

    // The copy progress window. showCopyProgress shows it application-modal;
    // FinishCopy closes it, and showCopyProgress again presents the result.
    virtual void showCopyProgress() = 0;
    virtual void StartTotal(int maximum) = 0;
    virtual void SetTotalValue(int value) = 0;
    virtual void StartFile(int maximum) = 0;
    virtual void SetFileValue(int value) = 0;
    virtual void SetFileName(const QString& text) = 0;
    virtual void SetFileSize(const QString& text) = 0;
    virtual void SetSavePath(const QString& path) = 0;
    virtual void FinishCopy() = 0;
    // Replaces the final message FinishCopy wrote (used to report failures).
    virtual void setCopyCompleteText(const QString& text) = 0;

    // An information box with a single button.
    virtual void information(const QString& title, const QString& text) = 0;

    // Questions. An empty result means the user cancelled.
    virtual QString askExistingFolder(const QString& caption) = 0;
    virtual QString askOpenFile(const QString& caption, const QString& filter) = 0;
    // The save dialog confirms overwriting an existing file itself.
    virtual QString askSaveFile(const QString& caption, const QString& filter) = 0;

    // The page of the main window's tab widget: 0 the disk list, 1 the tree.
    virtual void setCurrentPage(int index) = 0;

    // Icons for tree and list rows. A front end without pictures returns
    // null icons; nothing in the engine depends on them.
    virtual QIcon driveIcon() = 0;
    virtual QIcon folderIcon() = 0;
    virtual QIcon fileIcon(const QString& fileName) = 0;
};

} // namespace vexlo
