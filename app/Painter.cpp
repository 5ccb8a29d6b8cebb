/*
 * Loads a preview once in setPreview and keeps the result, so that paintEvent can redraw it
 * without reading the file again. Both methods choose their branch from the stored suffix. The
 * window paints the pixmap, and the label, as a child widget, draws its picture or text on top.
 */
#include "app/Painter.h"

#include "output/PreviewText.h"

#include "ui_Painter.h"

#include <QPainter>

namespace vexlo {

namespace {

// The neutral 800 × 600 picture of the program's resources.
const QString kBackground = QStringLiteral(":/preview/preview/temp2.png");

} // namespace

Painter::Painter(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Painter>())
{
    ui->setupUi(this);
}

Painter::~Painter() = default;

QLabel* Painter::label() const
{
    return ui->label;
}

void Painter::setPreview(const QString& previewFile, const QString& previewName, const QString& previewSuffix)
{
    previewName_ = previewName;
    previewSuffix_ = previewSuffix;
    problem_.clear();
    picture_ = QPixmap();
    // Loaded at the first preview and then reused; a load that failed is tried again next time.
    if (background_.isNull())
        background_ = QPixmap(kBackground);
    setWindowTitle(previewName_);
    QFont font(QStringLiteral("黑体"), 22);
    switch (PreviewKindOf(previewSuffix_)) {
    case PreviewKind::Picture: {
        // The file has no extension: the format comes from the contents.
        const PreviewPicture read = ReadPreviewPicture(previewFile);
        problem_ = read.problem;
        // A null image means the picture could not be shown: the window takes the background and
        // its 800 × 600 size, and problem_ holds the reason for the main window's status line.
        if (!read.image.isNull()) {
            picture_ = QPixmap::fromImage(read.image);
            // No further scaling: the window takes the picture's size.
            resize(picture_.size());
        } else {
            picture_ = background_;
            resize(800, 600);
        }
        ui->label->setPixmap(picture_);
        ui->label->resize(picture_.size());
        ui->label->setFont(font);
        break;
    }
    case PreviewKind::Text:
        font.setPointSize(12);
        ui->label->setFont(font);
        // setText also removes a pixmap left by an earlier picture.
        ui->label->setText(PreviewTextOf(previewFile));
        break;
    case PreviewKind::None:
        break;
    }
    // A resize to the same size causes no repaint, so one is requested here.
    update();
}

void Painter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (PreviewKindOf(previewSuffix_)) {
    case PreviewKind::Picture:
        painter.drawPixmap(0, 0, picture_);
        break;
    case PreviewKind::Text:
        painter.drawPixmap(0, 0, background_);
        break;
    case PreviewKind::None:
        break;
    }
}

} // namespace vexlo
