#pragma once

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
// gives the empty text.
constexpr qint64 kPreviewTextLimit = 1024 * 1024;
QString PreviewTextOf(const QString& path);

QString UnsupportedEncodingText();

} // namespace vexlo
