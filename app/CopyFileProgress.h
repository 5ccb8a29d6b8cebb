#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
namespace Ui { class CopyFileProgress; }

namespace vexlo {

// The progress window of a copy: the file being written, its size and
// destination, a bar for the file and one for the whole selection. The
// labels show names read from a disk, so they take plain text only.
class CopyFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit CopyFileProgress(QWidget* parent = nullptr);
    ~CopyFileProgress() override;

    void StartTotal(int maximum);
    void SetTotalValue(int value);
    void StartFile(int maximum);
    void SetFileValue(int value);
    void SetFileName(const QString& text);
    void SetFileSize(const QString& text);
    // One trailing "/" is dropped (only one).
    void SetSavePath(const QString& path);
    // Both bars full, the final message, a close button; closes the window.
    void FinishCopy();
    // Replaces the final message (a copy that failed says so here).
    void SetCompleteText(const QString& text);

    QProgressBar* fileBar() const;
    QProgressBar* totalBar() const;
    QLabel* completeLabel() const;
    QLabel* savePathLabel() const;

private:
    std::unique_ptr<Ui::CopyFileProgress> ui;
};

} // namespace vexlo
