#pragma once

#include "platform/UserInterface.h"

#include <QStringList>

#include <functional>

namespace vexlo::test {

// A user interface that remembers what the engine told it and answers its
// questions from preset values, so tests can drive operations that would
// otherwise open dialogs.
class RecordingUi : public UserInterface {
public:
    // Everything said, in order: "status: …", "info: title | text", "scan-range: 0 100", …
    QStringList log;
    QStringList statusHistory;
    QString status;
    int scanMinimum = 0, scanMaximum = 100, scanValue = 24;
    bool scanShown = false;
    bool copyShown = false;
    QString completeText;
    int page = 0;
    int processEventsCalls = 0;

    // Answers to the questions; empty means "cancelled".
    QString folderAnswer, openFileAnswer, saveFileAnswer;
    // Called from processEvents, so a test can act "while" an operation runs.
    std::function<void()> onProcessEvents;

    void setStatusText(const QString& text) override;
    QString statusText() const override { return status; }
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
    void information(const QString& title, const QString& text) override;
    QString askExistingFolder(const QString& caption) override;
    QString askOpenFile(const QString& caption, const QString& filter) override;
    QString askSaveFile(const QString& caption, const QString& filter) override;
    void setCurrentPage(int index) override;
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileIcon(const QString&) override { return {}; }
};

} // namespace vexlo::test
