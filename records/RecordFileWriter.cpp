/*
 * Replaces a record file through a temporary file in the same folder. open holds the folder,
 * judges the name within it and must succeed before write does anything; write can then be
 * repeated, since folder_, name_ and refusal_ stay set between calls. open reports failure through
 * error_ or, for a name judged unfit, through refusal_.
 */
#include "records/RecordFileWriter.h"

#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace vexlo {

bool RecordFileWriter::open(const QString& fileName, const QStringList& drivePaths)
{
    refusal_ = TargetRefusal::None;
    error_ = 0;
    const QFileInfo info(fileName);
    name_ = info.fileName();
    // A path ending in a slash has no last component, so it counts as a folder.
    if (name_.isEmpty()) {
        error_ = EISDIR;
        return false;
    }
    folder_ = OutputFolder::open(info.absolutePath(), &error_);
    if (!folder_.isOpen())
        return false;
    refusal_ = JudgeOutputTarget(folder_, name_, drivePaths);
    return refusal_ == TargetRefusal::None;
}

QString RecordFileWriter::folderPath() const
{
    if (!folder_.isOpen())
        return QString();
    // The folder as it was opened, whatever its path names now.
    char target[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder_.fd());
    // readlink adds no closing null, so n alone bounds the name.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

bool RecordFileWriter::write(const QString& text)
{
    error_ = 0;
    if (!folder_.isOpen() || refusal_ != TargetRefusal::None) {
        error_ = EBADF;
        return false;
    }
    OutputFile out;
    QString temp;
    if (!folder_.createTemp(out, &temp, &error_))
        return false;
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    const bool written = out.write(bytes.constData(), size_t(bytes.size())) && out.flush();
    // Taken before close, which runs even after a failed write and may fail itself.
    const int writeError = out.error();
    if (!out.close() || !written) {
        error_ = writeError ? writeError : out.error();
        folder_.removeChild(temp);
        return false;
    }
    if (!folder_.commit(temp, name_, true, &error_)) {
        folder_.removeChild(temp);
        return false;
    }
    return true;
}

QString RecordFileWriter::errorString() const
{
    return error_ ? QString::fromLocal8Bit(std::strerror(error_)) : QString();
}

} // namespace vexlo
