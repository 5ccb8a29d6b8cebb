#include "app/Painter.h"

#include "output/PreviewText.h"

#include "ui_Painter.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

namespace vexlo {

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

void Painter::setPreview(const QString& dataDir, const QString& previewName, const QString& previewSuffix)
{
    dataDir_ = dataDir;
    previewName_ = previewName;
    previewSuffix_ = previewSuffix;
    shownPath_.clear();
    update();
}

bool Painter::changed(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime time = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    if (path == shownPath_ && time == shownTime_ && size == shownSize_)
        return false;
    shownPath_ = path;
    shownTime_ = time;
    shownSize_ = size;
    return true;
}

void Painter::paintEvent(QPaintEvent*)
{
    setWindowTitle(previewName_);
    QPainter painter(this);
    QFont font(QStringLiteral("黑体"), 22);
    const QString temp = dataDir_ + QStringLiteral("/temp");
    const QString fallback = dataDir_ + QStringLiteral("/temp2");

    switch (PreviewKindOf(previewSuffix_)) {
    case PreviewKind::Picture: {
        // The format comes from the contents: the file has no extension.
        const QPixmap pixmap(temp);
        if (changed(temp)) {
            ui->label->setPixmap(pixmap);
            ui->label->resize(pixmap.size());
        }
        if (pixmap.width() != 0) {
            // No scaling: the window takes the picture's size.
            resize(pixmap.size());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawPixmap(0, 0, pixmap);
            ui->label->setFont(font);
        } else {
            // Not a picture Qt can read: the fallback picture takes its
            // place, and the next paint shows it.
            QFile::remove(temp);
            QFile::copy(fallback, temp);
            resize(800, 600);
            shownPath_.clear();
            update();
        }
        break;
    }
    case PreviewKind::Text: {
        font.setPointSize(12);
        const QPixmap background(fallback);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, background);
        const QString temp3 = dataDir_ + QStringLiteral("/temp3");
        if (changed(temp3)) {
            ui->label->setFont(font);
            ui->label->setText(PreviewTextOf(temp3));
        }
        break;
    }
    case PreviewKind::None:
        break;
    }
}

} // namespace vexlo
