/*
 * Supplies the header captions, each at its TreeColumn position, and resets a model to just those.
 */
#include "tree/TreeModel.h"

#include <QStandardItemModel>

namespace vexlo {

QStringList TreeHeaderLabels()
{
    return {
        QStringLiteral("文件名"),
        QStringLiteral("文件大小"),
        QStringLiteral("创建时间"),
        QStringLiteral("文件系统"),
        QStringLiteral("分区起始扇区"),
        QStringLiteral("MFT起始扇区"),
        QStringLiteral("MFT索引号"),
        QStringLiteral("簇大小"),
        QStringLiteral("读取"),
        QStringLiteral("最后访问时间"),
    };
}

void ResetTreeModel(RecoveryTreeModel& model)
{
    // clear() drops the headers along with the rows, so the labels are set after it.
    model.clear();
    model.setHorizontalHeaderLabels(TreeHeaderLabels());
}

} // namespace vexlo
