#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace vexlo {

// The preview kinds, by lower-case suffix.
enum class PreviewKind { None, Picture, Text };
PreviewKind PreviewKindOf(const QString& suffix);

// The suffix a clicked name is previewed by: the text after its last ".",
// lower-cased (the whole name when it has no ".").
QString PreviewSuffixOf(const QString& name);

// The text shown for the text preview file at `path`: its first
// kPreviewTextLimit bytes decoded as GBK, or "此文件编码不支持预览" when they
// start with a UTF-16 or UTF-8 byte-order mark. A file that cannot be read
// gives the empty text. The preview extracts no more of a text than this.
constexpr qint64 kPreviewTextLimit = 1024 * 1024;
QString PreviewTextOf(const QString& path);

QString UnsupportedEncodingText();

// Pictures larger than this are not extracted for the preview: a click
// never copies gigabytes (a damaged record can claim any size).
constexpr qint64 kPreviewPictureBytes = qint64(64) << 20;

// The most a preview decodes: a picture whose pixels, 4 bytes each, would
// take more is refused from the size its header gives, before any
// decoding (a 1 MB PNG can hold 20000 × 20000 pixels). The same limit as
// QImageReader::setAllocationLimit, which Qt 5.15 does not have.
constexpr qint64 kPreviewPixelBytes = qint64(256) << 20;
// The largest picture the preview window shows: larger ones are scaled
// down while they are read, keeping their proportions.
constexpr QSize kPreviewBox(1600, 1200);

// The picture the preview shows of the file at `path` (its format from its
// contents), or why there is none ("图片太大…", "不是能预览的图片").
struct PreviewPicture {
    QImage image;
    QString problem;
};
PreviewPicture ReadPreviewPicture(const QString& path);

} // namespace vexlo
