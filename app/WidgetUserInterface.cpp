/*
 * Forwards the session's requests to the widgets handed over in attach, and supplies message
 * boxes, file dialogs and icons. The widgets are held in QPointers, which turn null when a widget
 * is deleted. The main window destroys its progress windows before the session and this object, so
 * a late call finds null and does nothing. Icons fall back step by step to the program's own
 * pictures.
 */
#include "app/WidgetUserInterface.h"

#include "app/CopyFileProgress.h"
#include "app/ScanProgress.h"
#include "output/FileTypeIcon.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTabWidget>

namespace vexlo {

namespace {

// A theme can name an icon it cannot draw; only an icon that gives a
// picture counts.
QIcon orOwnPicture(const QIcon& icon, const char* picture)
{
    // Asking for a 16 × 16 pixmap is the real test, because an icon can be non-null and still give
    // no picture.
    if (icon.isNull() || icon.pixmap(QSize(16, 16)).isNull())
        return QIcon(QString::fromLatin1(picture));
    return icon;
}

} // namespace

void WidgetUserInterface::attach(const Widgets& widgets)
{
    dialogParent_ = widgets.dialogParent;
    statusLabel_ = widgets.statusLabel;
    scanProgress_ = widgets.scanProgress;
    copyProgress_ = widgets.copyProgress;
    tabWidget_ = widgets.tabWidget;
}

void WidgetUserInterface::setStatusText(const QString& text)
{
    if (statusLabel_)
        statusLabel_->setText(text);
}

QString WidgetUserInterface::statusText() const
{
    // Without a label the text reads as empty, and a text set before attach is not kept.
    return statusLabel_ ? statusLabel_->text() : QString();
}

void WidgetUserInterface::processEvents()
{
    // Runs waiting input and paint events inside the caller's own loop. Slots of the main window
    // can therefore start in the middle of an operation, which is why its reload slot asks isBusy
    // first.
    QCoreApplication::processEvents();
}

void WidgetUserInterface::showScanProgress()
{
    if (scanProgress_)
        scanProgress_->show();
}

void WidgetUserInterface::closeScanProgress()
{
    if (scanProgress_)
        scanProgress_->close();
}

void WidgetUserInterface::SetScanRange(int minimum, int maximum)
{
    if (scanProgress_)
        scanProgress_->SetScanRange(minimum, maximum);
}

void WidgetUserInterface::SetScanValue(int value)
{
    if (scanProgress_)
        scanProgress_->SetScanValue(value);
}

void WidgetUserInterface::showCopyProgress()
{
    if (!copyProgress_)
        return;
    // Modality takes effect when a window is shown, so the attribute has to be set before show.
    copyProgress_->setAttribute(Qt::WA_ShowModal, true);
    copyProgress_->show();
}

void WidgetUserInterface::StartTotal(int maximum)
{
    if (copyProgress_)
        copyProgress_->StartTotal(maximum);
}

void WidgetUserInterface::SetTotalValue(int value)
{
    if (copyProgress_)
        copyProgress_->SetTotalValue(value);
}

void WidgetUserInterface::StartFile(int maximum)
{
    if (copyProgress_)
        copyProgress_->StartFile(maximum);
}

void WidgetUserInterface::SetFileValue(int value)
{
    if (copyProgress_)
        copyProgress_->SetFileValue(value);
}

void WidgetUserInterface::SetFileName(const QString& text)
{
    if (copyProgress_)
        copyProgress_->SetFileName(text);
}

void WidgetUserInterface::SetFileSize(const QString& text)
{
    if (copyProgress_)
        copyProgress_->SetFileSize(text);
}

void WidgetUserInterface::SetSavePath(const QString& path)
{
    if (copyProgress_)
        copyProgress_->SetSavePath(path);
}

void WidgetUserInterface::FinishCopy()
{
    if (copyProgress_)
        copyProgress_->FinishCopy();
}

void WidgetUserInterface::setCopyCompleteText(const QString& text)
{
    if (copyProgress_)
        copyProgress_->SetCompleteText(text);
}

void WidgetUserInterface::information(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, dialogParent_);
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed, while a nested event loop keeps handling events.
    box.exec();
}

QString WidgetUserInterface::askExistingFolder(const QString& caption)
{
    // The three file dialogs return an empty string when the user cancels, so callers must test
    // for that. With no parent attached they open as independent windows.
    return QFileDialog::getExistingDirectory(dialogParent_, caption);
}

QString WidgetUserInterface::askOpenFile(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(dialogParent_, caption, QString(), filter);
}

QString WidgetUserInterface::askSaveFile(const QString& caption, const QString& filter)
{
    return QFileDialog::getSaveFileName(dialogParent_, caption, QString(), filter);
}

void WidgetUserInterface::setCurrentPage(int index)
{
    // A real change of page makes the tab widget emit currentChanged, and the main window's slot
    // then sets the text and icon of the record button.
    if (tabWidget_)
        tabWidget_->setCurrentIndex(index);
}

QIcon WidgetUserInterface::driveIcon()
{
    return orOwnPicture(iconProvider_.icon(QFileIconProvider::Drive), ":/images/drive.png");
}

QIcon WidgetUserInterface::folderIcon()
{
    return orOwnPicture(iconProvider_.icon(QFileIconProvider::Folder), ":/images/folder.png");
}

QIcon WidgetUserInterface::fileIcon(const QString& fileName)
{
    // The icon the platform shows for such a file (asked with a temporary
    // file of the same name); then the theme's icon for its type.
    const QIcon platform = fileTypeIcon(fileName);
    if (!platform.isNull() && !platform.pixmap(QSize(16, 16)).isNull())
        return platform;
    // MatchExtension looks at the name only, so the file need not exist on this machine.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // From the specific to the general: "notes.txt" is text/plain, so the theme is asked for
    // "text-plain", then for "text-x-generic", then the provider for its plain file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = iconProvider_.icon(QFileIconProvider::File);
    // The steps above test only for a null icon; one that is not null but draws nothing is
    // replaced here.
    return orOwnPicture(icon, ":/images/file.png");
}

} // namespace vexlo
