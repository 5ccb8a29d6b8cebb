/*
 * Turns calls that would drive windows and dialogs into public fields and prefixed lines in one
 * shared log, so a test can check the order of calls of different kinds. Questions return at once
 * with the answer the test set beforehand. Progress values and event pumping stay out of the log,
 * so its content does not depend on how often an operation reports.
 */
#include "RecordingUi.h"

namespace vexlo::test {

void RecordingUi::setStatusText(const QString& text)
{
    status = text;
    statusHistory << text;
    log << QStringLiteral("status: ") + text;
}

// The count goes up before the callback runs, so a callback reading it sees 1 on the first call.
// An empty std::function would throw when called, hence the test.
void RecordingUi::processEvents()
{
    ++processEventsCalls;
    if (onProcessEvents)
        onProcessEvents();
}

void RecordingUi::showScanProgress() { scanShown = true; log << QStringLiteral("scan-show"); }
void RecordingUi::closeScanProgress() { scanShown = false; log << QStringLiteral("scan-close"); }

void RecordingUi::SetScanRange(int minimum, int maximum)
{
    scanMinimum = minimum;
    scanMaximum = maximum;
    scanValue = minimum;
    log << QStringLiteral("scan-range: %1 %2").arg(minimum).arg(maximum);
}

// Both ends count as inside; a value outside is dropped, not clamped: with range 0 to 100, 101
// leaves the previous value standing.
void RecordingUi::SetScanValue(int value)
{
    if (value >= scanMinimum && value <= scanMaximum)
        scanValue = value;
}

void RecordingUi::showCopyProgress() { copyShown = true; log << QStringLiteral("copy-show"); }
// Clearing the text here keeps the previous copy's closing message from passing for this one's.
void RecordingUi::StartTotal(int maximum) { completeText.clear(); log << QStringLiteral("total: %1").arg(maximum); }
void RecordingUi::SetTotalValue(int) {}
void RecordingUi::StartFile(int maximum) { log << QStringLiteral("file: %1").arg(maximum); }
void RecordingUi::SetFileValue(int) {}
void RecordingUi::SetFileName(const QString& text) { log << QStringLiteral("file-name: ") + text; }
void RecordingUi::SetFileSize(const QString& text) { log << QStringLiteral("file-size: ") + text; }
void RecordingUi::SetSavePath(const QString& path) { log << QStringLiteral("save-path: ") + path; }

void RecordingUi::FinishCopy()
{
    copyShown = false;
    completeText = QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！");
    log << QStringLiteral("copy-finish");
}

// Replaces the text FinishCopy set when called after it; called before, it is overwritten.
void RecordingUi::setCopyCompleteText(const QString& text) { completeText = text; }

void RecordingUi::information(const QString& title, const QString& text)
{
    log << QStringLiteral("info: ") + title + QStringLiteral(" | ") + text;
}

QString RecordingUi::askExistingFolder(const QString& caption)
{
    log << QStringLiteral("ask-folder: ") + caption;
    return folderAnswer;
}

QString RecordingUi::askOpenFile(const QString& caption, const QString&)
{
    log << QStringLiteral("ask-open: ") + caption;
    return openFileAnswer;
}

QString RecordingUi::askSaveFile(const QString& caption, const QString&)
{
    log << QStringLiteral("ask-save: ") + caption;
    return saveFileAnswer;
}

void RecordingUi::setCurrentPage(int index) { page = index; log << QStringLiteral("page: %1").arg(index); }

} // namespace vexlo::test
