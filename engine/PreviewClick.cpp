// A click on a row: the part of a picture or text file that the preview
// shows is extracted into the session's private preview folder, and the
// window shows it.
#include "engine/RecoverySession.h"

#include "output/PreviewText.h"
#include "output/SameDriveRule.h"

#include <QDir>
#include <QFile>

namespace vexlo {

QString RecoverySession::previewFolder()
{
    if (!previewDir_) {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vexlo-preview-XXXXXX"));
        if (!dir->isValid())
            return QString();
        previewDir_ = std::move(dir);
    }
    return previewDir_->path();
}

RecoverySession::PreviewAction RecoverySession::on_treeView_clicked(RowId row)
{
    if (isBusy() || !tree_.contains(row) || row == RowId::root())
        return PreviewAction::None;
    BusyGuard busy(*this);
    RowWorkGuard rows(*this);
    const MftReader::ReadModeScope previewMode(mft_, MftReader::ReadMode::Preview);

    const int volume = tree_.positionOf(tree_.topLevelOf(row));
    if (volume >= 0 && volume < mft_.ScannedVolumes.size())
        mft_.showVolume(mft_.ScannedVolumes.at(volume));

    previewName = tree_.name(row);
    if (previewName.size() <= 1)
        return PreviewAction::None;
    previewSuffix = PreviewSuffixOf(previewName);
    treeBuilder_.previewSuffix = previewSuffix;
    const VolumeGeometry geometry = tree_.geometryOf(row);
    if (!geometry.isNtfs)
        return PreviewAction::None;
    // A folder named like a picture or text: nothing to show, nothing
    // written, no rows.
    if (PreviewKindOf(previewSuffix) == PreviewKind::None || tree_.isTristate(row))
        return PreviewAction::Close;
    const QString folder = previewFolder();
    if (folder.isEmpty()) {
        ui_.setStatusText(QStringLiteral("无法预览：不能在 %1 建立临时文件夹").arg(QDir::tempPath()));
        return PreviewAction::Close;
    }
    contentWriter_.setPreviewFolder(folder);
    if (isOnSourceVolume(folder)) {
        ui_.setStatusText(SaveElsewhereNotice());
        return PreviewAction::Close;
    }
    treeBuilder_.contentWriter = &contentWriter_;
    // The previous file of this kind goes first, so that it can never
    // appear under the new title.
    QFile::remove(contentWriter_.previewFileFor(previewSuffix));
    contentWriter_.previewWritten = false;
    contentWriter_.previewTooLarge = false;
    QString path;
    treeBuilder_.ExpandRecord(RowId(), TreeBuilder::locationOf(geometry), tree_.recordNumber(row).value_or(0),
                              TreeBuilder::Walk::OneLevel, TreeBuilder::ListInto::NewRow, path, 0);
    if (contentWriter_.previewWritten)
        return PreviewAction::Show;
    if (contentWriter_.previewTooLarge)
        ui_.setStatusText(QStringLiteral("无法预览：图片文件超过 %1 MB，请复制出来再看").arg(kPreviewPictureBytes >> 20));
    else
        ui_.setStatusText(QStringLiteral("无法预览：未能从磁盘取出这个文件的内容"));
    return PreviewAction::Close;
}

} // namespace vexlo
