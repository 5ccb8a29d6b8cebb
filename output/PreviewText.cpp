#include "output/PreviewText.h"

#include <QFile>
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

} // namespace vexlo
