#pragma once

// The user interface of the benchmarks: it shows nothing and asks nothing,
// so only the engine's own work is timed. It keeps the last status text for
// benchmarks that report it.
#include "platform/UserInterface.h"

namespace vexlo::bench {

class QuietUi : public UserInterface {
public:
    void setStatusText(const QString& text) override { status_ = text; }
    QString statusText() const override { return status_; }
    void processEvents() override {}
    void showScanProgress() override {}
    void closeScanProgress() override {}
    void SetScanRange(int, int) override {}
    void SetScanValue(int) override {}
    void showCopyProgress() override {}
    void StartTotal(int) override {}
    void SetTotalValue(int) override {}
    void StartFile(int) override {}
    void SetFileValue(int) override {}
    void SetFileName(const QString&) override {}
    void SetFileSize(const QString&) override {}
    void SetSavePath(const QString&) override {}
    void FinishCopy() override {}
    void setCopyCompleteText(const QString&) override {}
    void information(const QString&, const QString&) override {}
    QString askExistingFolder(const QString&) override { return {}; }
    QString askOpenFile(const QString&, const QString&) override { return {}; }
    QString askSaveFile(const QString&, const QString&) override { return {}; }
    void setCurrentPage(int) override {}
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileIcon(const QString&) override { return {}; }

private:
    QString status_;
};

} // namespace vexlo::bench
