#pragma once

#include "platform/UserInterface.h"

namespace vexlo {

// The user interface of vexlo-cli: status texts and messages go to stderr,
// one line each; there are no pictures and no dialogs: the commands hand the
// session their folders and files themselves, so a question is answered
// "cancelled".
class StderrUi : public UserInterface {
public:
    // Progress lines ("12%") on stderr while a copy or scan runs.
    bool showProgress = false;

    void setStatusText(const QString& text) override;
    QString statusText() const override { return status_; }
    void processEvents() override {}
    void showScanProgress() override {}
    void closeScanProgress() override {}
    void SetScanRange(int minimum, int maximum) override;
    void SetScanValue(int value) override;
    void showCopyProgress() override {}
    void StartTotal(int maximum) override;
    void SetTotalValue(int value) override;
    void StartFile(int) override {}
    void SetFileValue(int) override {}
    void SetFileName(const QString&) override {}
    void SetFileSize(const QString&) override {}
    void SetSavePath(const QString&) override {}
    void FinishCopy() override;
    void setCopyCompleteText(const QString& text) override { completeText_ = text; }
    QString copyCompleteText() const { return completeText_; }
    void information(const QString& title, const QString& text) override;
    QString askExistingFolder(const QString&) override { return QString(); }
    QString askOpenFile(const QString&, const QString&) override { return QString(); }
    QString askSaveFile(const QString&, const QString&) override { return QString(); }
    void setCurrentPage(int) override {}
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileIcon(const QString&) override { return {}; }

    // One line on stderr, UTF-8, whatever the locale.
    static void printLine(const QString& text);

private:
    void progress(const char* what, int value, int maximum);

    QString status_;
    QString completeText_;
    int scanMaximum_ = 0, totalMaximum_ = 0, lastPercent_ = -1;
};

} // namespace vexlo
