#pragma once

#include "platform/OutputFolder.h"
#include "platform/OutputTarget.h"

#include <QString>
#include <QStringList>

namespace vexlo {

// Saves a scan record without ever writing into anything else: the folder is
// opened once, the name is judged (no drive or image being read, no device,
// pipe, link or folder), and every rewrite goes to a new temporary file in
// that folder which is flushed and then renamed over the name. An
// interrupted save leaves the previous record whole, and nothing the name
// pointed to is ever opened for writing.
class RecordFileWriter {
public:
    // Opens the folder of `fileName` and judges its last component against
    // the drives `drivePaths`. False when the folder cannot be opened
    // (error()) or the name is refused (refusal()).
    bool open(const QString& fileName, const QStringList& drivePaths);
    TargetRefusal refusal() const { return refusal_; }

    // The real path of the folder that was opened (for the same-drive rule).
    QString folderPath() const;

    // Writes `text` and one more "\n" as UTF-8 and puts it in place.
    bool write(const QString& text);

    // errno of the last failure, 0 when none, and its text.
    int error() const { return error_; }
    QString errorString() const;

private:
    OutputFolder folder_;
    QString name_;
    TargetRefusal refusal_ = TargetRefusal::None;
    int error_ = 0;
};

} // namespace vexlo
