#pragma once

#include <QWidget>

#include <memory>

class QProgressBar;
namespace Ui { class ScanProgress; }

namespace vexlo {

// The progress window of scans, searches, tree building and record loads: one
// bar, modal while shown, and no close button, so the user cannot act on the
// main window until the work is done.
class ScanProgress : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgress(QWidget* parent = nullptr);
    ~ScanProgress() override;

    // Range minimum..maximum, value minimum.
    void SetScanRange(int minimum, int maximum);
    void SetScanValue(int value);

    QProgressBar* bar() const;

protected:
    // A window manager may draw a close button anyway; its close request is
    // ignored. close() called by the program still closes the window.
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::ScanProgress> ui;
};

} // namespace vexlo
