#include "output/PreviewText.h"

#include <QFile>
#include <QImageReader>
#include <QStringList>
#include <QTextCodec>

namespace vexlo {

PreviewKind PreviewKindOf(const QString& suffix)
{
    static const QStringList pictures = {QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                         QStringLiteral("jpeg"), QStringLiteral("ico"), QStringLiteral("tiff"),
                                         QStringLiteral("png")};
    static const QStringList texts = {QStringLiteral("txt"), QStringLiteral("c"), QStringLiteral("h"),
                                      QStringLiteral("cpp"), QStringLiteral("htm"), QStringLiteral("html")};
    if (pictures.contains(suffix))
        return PreviewKind::Picture;
    if (texts.contains(suffix))
        return PreviewKind::Text;
    return PreviewKind::None;
}

QString PreviewSuffixOf(const QString& name)
{
    return name.section(QLatin1Char('.'), -1, -1).toLower();
}

QString UnsupportedEncodingText()
{
    return QStringLiteral("此文件编码不支持预览");
}

QString PreviewTextOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the beginning: a text file of gigabytes must not stop the window.
    QByteArray bytes = file.read(kPreviewTextLimit);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF"))
        return UnsupportedEncodingText();
    // Text mode, as the file was read before: CR LF line ends become LF.
    bytes.replace("\r\n", "\n");
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    return gbk ? gbk->toUnicode(bytes) : QString::fromLatin1(bytes);
}

PreviewPicture ReadPreviewPicture(const QString& path)
{
    PreviewPicture picture;
    QImageReader reader(path);
    // Every format the preview takes gives its size in its header; a file
    // that does not is no picture of those, and is not decoded blind.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        picture.problem = QStringLiteral("不是能预览的图片");
        return picture;
    }
    if (qint64(size.width()) * size.height() * 4 > kPreviewPixelBytes) {
        picture.problem = QStringLiteral("图片太大（%1×%2 像素），不预览").arg(size.width()).arg(size.height());
        return picture;
    }
    // Scaled while it is read: a large JPEG is decoded at a fraction of its
    // size, other formats row by row.
    if (size.width() > kPreviewBox.width() || size.height() > kPreviewBox.height())
        reader.setScaledSize(size.scaled(kPreviewBox, Qt::KeepAspectRatio));
    picture.image = reader.read();
    if (picture.image.isNull())
        picture.problem = QStringLiteral("不是能预览的图片");
    return picture;
}

} // namespace vexlo
