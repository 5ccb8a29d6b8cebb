/*
 * Drives the two bars and the labels of the copy window. StartTotal opens a run, StartFile
 * restarts the file bar, and FinishCopy fills both bars and closes the window. A failed copy calls
 * SetCompleteText after FinishCopy, which writes the same label.
 */
#include "app/CopyFileProgress.h"

#include "ui_CopyFileProgress.h"

namespace vexlo {

CopyFileProgress::CopyFileProgress(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::CopyFileProgress>())
{
    ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
}

CopyFileProgress::~CopyFileProgress() = default;

void CopyFileProgress::StartTotal(int maximum)
{
    ui->label_complete->clear();
    ui->progressBar_Total->setRange(0, maximum);
    // setRange keeps an old value that still fits the new range, so the bar is put back to 0
    // explicitly.
    ui->progressBar_Total->setValue(0);
}

// QProgressBar ignores a value outside its range, so StartTotal must come first.
void CopyFileProgress::SetTotalValue(int value)
{
    ui->progressBar_Total->setValue(value);
}

void CopyFileProgress::StartFile(int maximum)
{
    ui->progressBar_File->setRange(0, maximum);
    ui->progressBar_File->setValue(0);
}

void CopyFileProgress::SetFileValue(int value)
{
    ui->progressBar_File->setValue(value);
}

void CopyFileProgress::SetFileName(const QString& text)
{
    ui->label_FileName->setText(text);
}

void CopyFileProgress::SetFileSize(const QString& text)
{
    ui->label_FileSize->setText(text);
}

void CopyFileProgress::SetSavePath(const QString& path)
{
    QString shown = path;
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    ui->label_FileSavePath->setText(shown);
}

void CopyFileProgress::FinishCopy()
{
    ui->label_complete->setText(QStringLiteral("数据已完全复制完毕，请检查恢复出的数据！！！"));
    // A fixed range makes the bar full whatever maximum the copy used, even 0.
    ui->progressBar_File->setRange(0, 100);
    ui->progressBar_File->setValue(100);
    ui->progressBar_Total->setRange(0, 100);
    ui->progressBar_Total->setValue(100);
    // Changing the flags of a visible window hides it.
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    close();
}

void CopyFileProgress::SetCompleteText(const QString& text)
{
    ui->label_complete->setText(text);
}

QProgressBar* CopyFileProgress::fileBar() const { return ui->progressBar_File; }
QProgressBar* CopyFileProgress::totalBar() const { return ui->progressBar_Total; }
QLabel* CopyFileProgress::completeLabel() const { return ui->label_complete; }
QLabel* CopyFileProgress::savePathLabel() const { return ui->label_FileSavePath; }

} // namespace vexlo
