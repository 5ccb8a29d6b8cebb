#include "cli/TreePrinter.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <vector>

namespace vexlo {

QString EscapePathComponent(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (const QChar c : caption) {
        switch (c.unicode()) {
        case '%': out += QLatin1String("%25"); break;
        case '/': out += QLatin1String("%2F"); break;
        case '\t': out += QLatin1String("%09"); break;
        case '\n': out += QLatin1String("%0A"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Appends `text` as UTF-8 without an intermediate buffer; with `escape`, the
// four characters of a PATH component are written as %25, %2F, %09, %0A.
void appendUtf8(QByteArray& out, const QString& text, bool escape)
{
    const ushort* c = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        uint u = c[i];
        if (u < 0x80) {
            if (escape) {
                switch (u) {
                case '%': out += "%25"; continue;
                case '/': out += "%2F"; continue;
                case '\t': out += "%09"; continue;
                case '\n': out += "%0A"; continue;
                default: break;
                }
            }
            out += char(u);
            continue;
        }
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
        out += char(0x80 | (u & 0x3F));
    }
}

struct Pending {
    QStandardItem* item;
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
        std::fwrite(buffer_.constData(), 1, size_t(buffer_.size()), out_);
        buffer_.clear();
    }

private:
    static constexpr int kFlushAt = 1 << 20;
    std::FILE* out_;
    QByteArray buffer_;
};

} // namespace

void PrintTree(const RecoveryTreeModel& model, std::FILE* out)
{
    LineWriter writer(out);
    // Depth-first without recursion: trees from damaged disks can be deep.
    std::vector<Pending> stack;
    for (int row = model.rowCount() - 1; row >= 0; --row)
        if (QStandardItem* item = model.item(row, 0))
            stack.push_back({item, QByteArray(), true});
    while (!stack.empty()) {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        QStandardItem* item = pending.item;
        QByteArray path = std::move(pending.parentPath);
        if (!pending.topLevel)
            path += '/';
        appendUtf8(path, item->text(), true);

        QByteArray& line = writer.buffer();
        line += path;
        const QStandardItem* parent = item->parent();
        const int row = item->row();
        for (int column = 1; column < kTreeColumnCount; ++column) {
            line += '\t';
            const QStandardItem* cell = parent ? parent->child(row, column) : model.item(row, column);
            if (cell)
                appendUtf8(line, cell->text(), false);
        }
        writer.endLine();
        for (int child = item->rowCount() - 1; child >= 0; --child)
            if (QStandardItem* c = item->child(child, 0))
                stack.push_back({c, path, false});
    }
    writer.flush();
    std::fflush(out);
}

} // namespace vexlo
