#pragma once

#include "platform/UserInterface.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vexlo::fuzz {

// A user interface that shows nothing and answers the questions from preset
// values, so the engine runs its operations to the end without a window.
class QuietUi : public UserInterface {
public:
    QString folderAnswer, openFileAnswer, saveFileAnswer;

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
    QString askExistingFolder(const QString&) override { return folderAnswer; }
    QString askOpenFile(const QString&, const QString&) override { return openFileAnswer; }
    QString askSaveFile(const QString&, const QString&) override { return saveFileAnswer; }
    void setCurrentPage(int) override {}
    QIcon driveIcon() override { return {}; }
    QIcon folderIcon() override { return {}; }
    QIcon fileIcon(const QString&) override { return {}; }

private:
    QString status_;
};

// A QCoreApplication for the whole process (the models and files want one).
void ensureApplication();

// The input as bytes, at most `limit` of them.
QByteArray inputBytes(const uint8_t* data, size_t size, size_t limit);

// A folder of this process for files the targets write (copies, records,
// images), kept empty between inputs: scratchFolder(name) gives a fresh,
// empty folder below it.
QString scratchFolder(const QString& name);
// The folder that holds them all.
QString scratchRoot();

} // namespace vexlo::fuzz
