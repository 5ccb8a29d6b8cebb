/*
 * Writes the recovered tree as tab-separated text and holds the escaping that rows, paths and
 * messages share. The public escape functions and PrintTree() all go through appendUtf8(), which
 * differs only by its Escape mode. PrintTree() builds each line directly in the LineWriter's
 * buffer, which goes to the stream in large pieces, and write failures are gathered until the end.
 */
#include "cli/TreePrinter.h"


#include <vector>

namespace vexlo {

namespace {

bool isControl(uint u)
{
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

void appendHex(QByteArray& out, uint byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

enum class Escape { Message, Controls, PathComponent };

// Appends `text` as UTF-8 without an intermediate buffer, escaping control
// characters, "%" too unless it is a message, and "/" too for a PATH
// component.
void appendUtf8(QByteArray& out, const QString& text, Escape escape)
{
    const ushort* c = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint u = c[i];
        if (u < 0x80) {
            // In this range a character is a single UTF-8 byte, so one %XX is enough: "/" in a
            // path component becomes %2F.
            if ((u == '%' && escape != Escape::Message) || isControl(u) || (escape == Escape::PathComponent && u == '/'))
                appendHex(out, u);
            else
                out += char(u);
            continue;
        }
        // Only U+0080 to U+009F get here, and they take two bytes in UTF-8: U+0085 is written as
        // %C2%85.
        if (isControl(u)) {
            appendHex(out, 0xC0 | (u >> 6));
            appendHex(out, 0x80 | (u & 0x3F));
            continue;
        }
        // A pair is joined and its second half skipped by ++i: D83D DE00 becomes U+1F600, written
        // as F0 9F 98 80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(c[i + 1]))
            u = QChar::surrogateToUcs4(ushort(u), c[++i]);
        else if (QChar::isSurrogate(u))
            u = 0xFFFD;  // a lone half of a pair, as QString::toUtf8 writes it
        if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
        }
        // The last six bits end each multi-byte form, so the branches above write only the bytes
        // before them.
        out += char(0x80 | (u & 0x3F));
    }
}

} // namespace

QString EscapeControlCharacters(const QString& text)
{
    QByteArray out;
    appendUtf8(out, text, Escape::Controls);
    return QString::fromUtf8(out);
}

QString EscapeMessageControls(const QString& text)
{
    QByteArray out;
    appendUtf8(out, text, Escape::Message);
    return QString::fromUtf8(out);
}

QString EscapePathComponent(const QString& caption)
{
    QByteArray out;
    appendUtf8(out, caption, Escape::PathComponent);
    return QString::fromUtf8(out);
}

namespace {

struct Pending {
    RowId row;
    QByteArray parentPath;  // UTF-8, escaped
    bool topLevel;
};

// Output in large pieces: a volume's tree can run to hundreds of thousands
// of lines.
class LineWriter {
public:
    explicit LineWriter(std::FILE* out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }
    ~LineWriter() { flush(); }
    QByteArray& buffer() { return buffer_; }
    void endLine()
    {
        buffer_ += '\n';
        if (buffer_.size() >= kFlushAt)
            flush();
    }
    void flush()
    {
        // The buffer is emptied even after a short write, so the failure must be remembered here
        // for failed() to report it later.
        if (!buffer_.isEmpty() && std::fwrite(buffer_.constData(), 1, size_t(buffer_.size()), out_) != size_t(buffer_.size()))
            failed_ = true;
        buffer_.clear();
    }
    bool failed() const { return failed_; }

private:
    static constexpr int kFlushAt = 1 << 20;
    std::FILE* out_;
    QByteArray buffer_;
    bool failed_ = false;
};

} // namespace

bool PrintTree(const RecoveryTree& tree, std::FILE* out)
{
    LineWriter writer(out);
    // Depth-first without recursion: trees from damaged disks can be deep.
    std::vector<Pending> stack;
    // Pushed last to first, because the stack hands back the newest entry first; the children
    // below are pushed the same way to keep model order.
    for (int row = tree.topLevelCount() - 1; row >= 0; --row)
        stack.push_back({tree.topLevel(row), QByteArray(), true});
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        const RowId row = pending.row;
        QByteArray path = std::move(pending.parentPath);
        if (!pending.topLevel)
            path += '/';
        // The separator is added raw and the name escaped, so a row "a/b" under "E:" gives
        // "E:/a%2Fb".
        appendUtf8(path, tree.name(row), Escape::PathComponent);

        QByteArray& line = writer.buffer();
        line += path;
        for (int column = 1; column < kTreeColumnCount; ++column) {
            line += '\t';
            appendUtf8(line, CellText(tree, row, TreeColumn(column)), Escape::Controls);
        }
        writer.endLine();
        for (int child = tree.childCount(row) - 1; child >= 0; --child)
            stack.push_back({tree.childAt(row, child), path, false});
    }
    writer.flush();
    // The writer is flushed first, since its remaining text has to reach the stream before
    // fflush() and ferror() can judge it.
    return std::fflush(out) == 0 && !writer.failed() && !std::ferror(out);
}

} // namespace vexlo
