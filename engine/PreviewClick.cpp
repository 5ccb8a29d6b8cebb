// A click on a row: a picture or text file is extracted into the preview
// file of the data folder, and the window shows it.
#include "engine/RecoverySession.h"

#include "output/PreviewText.h"
#include "output/SameDriveRule.h"

#include <QFile>

namespace vexlo {

RecoverySession::PreviewAction RecoverySession::on_treeView_clicked(RowId row)
{
    if (isBusy() || !tree_.contains(row) || row == RowId::root())
        return PreviewAction::None;
    BusyGuard busy(*this);
    RowWorkGuard rows(*this);
    const MftReader::ReadModeScope previewMode(mft_, MftReader::ReadMode::Preview);
    PreviewAction action = PreviewAction::None;

    const int volume = tree_.positionOf(tree_.topLevelOf(row));
    if (volume >= 0 && volume < mft_.ScannedVolumes.size())
        mft_.showVolume(mft_.ScannedVolumes.at(volume));

    previewName = tree_.name(row);
    if (previewName.size() > 1) {
        previewSuffix = PreviewSuffixOf(previewName);
        treeBuilder_.previewSuffix = previewSuffix;
        const VolumeGeometry geometry = tree_.geometryOf(row);
        if (geometry.isNtfs) {
            if (PreviewKindOf(previewSuffix) == PreviewKind::None) {
                action = PreviewAction::Close;
            } else if (tree_.isTristate(row)) {
                // A folder named like a picture or text: nothing to show,
                // nothing written, no rows.
                action = PreviewAction::Close;
            } else if (dataDir.isEmpty() || isOnSourceVolume(dataDir)) {
                ui_.setStatusText(SaveElsewhereNotice());
                action = PreviewAction::Close;
            } else {
                contentWriter_.setPreviewFolder(dataDir);
                treeBuilder_.contentWriter = &contentWriter_;
                // The previous file of this kind goes first, so that it can
                // never appear under the new title.
                const QString file = contentWriter_.previewFileFor(previewSuffix);
                QFile::remove(file);
                contentWriter_.previewWritten = false;
                QString path;
                treeBuilder_.ExpandRecord(RowId(), TreeBuilder::locationOf(geometry), tree_.recordNumber(row).value_or(0),
                                          TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
                if (contentWriter_.previewWritten) {
                    action = PreviewAction::Show;
                } else {
                    ui_.setStatusText(QStringLiteral("无法预览：未能从磁盘取出这个文件的内容"));
                    action = PreviewAction::Close;
                }
            }
        }
    }
    return action;
}

} // namespace vexlo
