#include "app/ScanProgress.h"

#include "ui_ScanProgress.h"

#include <QCloseEvent>

namespace vexlo {

ScanProgress::ScanProgress(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ScanProgress>())
{
    ui->setupUi(this);
    setFixedSize(size());
    setAttribute(Qt::WA_ShowModal, true);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

ScanProgress::~ScanProgress() = default;

void ScanProgress::SetScanRange(int minimum, int maximum)
{
    ui->progressBar_Scan->setRange(minimum, maximum);
    ui->progressBar_Scan->setValue(minimum);
}

void ScanProgress::SetScanValue(int value)
{
    ui->progressBar_Scan->setValue(value);
}

QProgressBar* ScanProgress::bar() const
{
    return ui->progressBar_Scan;
}

void ScanProgress::closeEvent(QCloseEvent* event)
{
    // Spontaneous close events come from the window system, that is from the
    // user; the window offers no close button, so it refuses them.
    if (event->spontaneous() && !windowFlags().testFlag(Qt::WindowCloseButtonHint)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace vexlo
