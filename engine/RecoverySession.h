#pragma once

#include "disk/DiskReader.h"
#include "disk/PartitionTypes.h"
#include "platform/DriveTable.h"
#include "platform/MountTable.h"
#include "ntfs/IndexReader.h"
#include "ntfs/MftReader.h"
#include "output/ContentWriter.h"
#include "output/SameDriveRule.h"
#include "platform/UserInterface.h"
#include "scan/LostPartitionSearch.h"
#include "tree/RecordTable.h"
#include "tree/TreeBuilder.h"
#include "tree/RecoveryTree.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace vexlo {

struct RecordLine;

// The state and operations that sit behind the main window, without widgets:
// the open drive, the disk list, the tree model and the flags of the long
// operations. The window (app/) and vexlo-cli (cli/) each hold one and give it
// their UserInterface. Each operation lives with the layer that owns it
// (disk/, ntfs/, scan/, tree/, output/, records/); this class holds the shared
// state and runs the slots' logic.
class RecoverySession {
public:
    explicit RecoverySession(UserInterface& ui);
    ~RecoverySession();

    RecoverySession(const RecoverySession&) = delete;
    RecoverySession& operator=(const RecoverySession&) = delete;

    UserInterface& ui() { return ui_; }
    DiskReader& reader() { return reader_; }

    // The record and index readers of the volume being shown, the sweep's
    // tables, and the builder that lists records into the tree.
    MftReader& mft() { return mft_; }
    IndexReader& index() { return index_; }
    SweepTables& sweepTables() { return sweepTables_; }
    TreeBuilder& treeBuilder() { return treeBuilder_; }

    // The drives and the drive letters, both rebuilt by each refresh.
    DriveTable& drives() { return drives_; }
    MountTable& mounts() { return mounts_; }

    // "刷新磁盘": rebuilds the drive table, partitionList, diskList,
    // assignedLetters and diskRows, and sets the status text. Does nothing
    // while another operation runs. Walks the drives with handles of its own:
    // reader().driveHandle() stays as the last scan or record load left it.
    void on_ReloadButton_released();
    // The drives of the table that could not be opened, each with its path
    // and reason ("无法打开 PATH：REASON"); empty when every one opened.
    QString drivesNotOpenedText() const;

    // The scan of disk-list row `diskListRow` (-1 when none is chosen).
    // Resets the tree and the state of the last volume, opens the row's
    // drive and, for a partition row, scans it (scan/ScanDriver.h); a
    // physical-disk row runs the search for lost partitions. Then shows the
    // tree page, also when the drive could not be opened. Does nothing while
    // another operation runs. What cannot be scanned is said at once in the
    // status text, and the list stays in front: a drive of no whole sector,
    // a partition whose boot sector is FAT or exFAT.
    enum class ScanOutcome {
        Scanned,
        Busy,
        NoRow,
        DriveNotOpened,
        EmptyDrive,
        NotNtfs,       // a FAT or exFAT partition, or one without NTFS boot sector or $MFT
        NothingFound,  // the search of a physical drive found no NTFS volume
    };
    ScanOutcome scanRow(int diskListRow);
    // The file system of a partition the last scan refused ("FAT32"), empty
    // when none was named.
    QString scannedFileSystem;
    // The list's double-click and the scan button with the list's current row.
    void on_listWidget_doubleClicked(int row);
    void on_ScanButton_clicked(int currentRow);

    // Opens a tree row: a directory row not yet listed ("N") is marked "Y"
    // and its entries are listed under it; rows listed under a ticked
    // directory start ticked. Does nothing while another operation runs.
    void expandRow(RowId row);
    // The double-click on a tree row.
    void on_treeView_doubleClicked(RowId row);

    // The record button (engine/RecordSlots.cpp): "打开记录" loads a scan
    // record, "保存记录" saves one; any other text does nothing. Both ask
    // for the file through the user interface and do nothing while another
    // operation runs.
    void on_ButtonRecord_clicked(const QString& buttonText);
    enum class RecordSave { Saved, Cancelled, Refused, NothingToSave, WriteFailed, Busy };
    RecordSave SaveScanRecord();
    // Saves the volume rows of the tree to `file` (an empty name counts as
    // cancelled).
    RecordSave saveRecordTo(const QString& file);
    // Every drive or image the table names: nothing is ever written onto one.
    QStringList readDrivePaths() const;
    // How a record load ended. Only a file with a line to load empties the
    // tree: one that cannot be read, is no record (garbage, another
    // format), or names only volumes of disks that are not attached leaves
    // the tree as it was, and the status text and a notice say why. A
    // cancelled dialog (an empty name) empties it, as it always did.
    enum class RecordLoad { Loaded, Cancelled, Busy, Unreadable, NotARecord, DisksMissing };
    // A volume the record names on a disk that is not attached (or that
    // holds no such partition).
    struct WantedVolume {
        int32_t disk = 0;
        QString caption;
        int64_t partitionStart = 0;
        bool driveOpened = false;  // a drive of that number is there, but not this one
    };
    struct RecordLoadResult {
        RecordLoad outcome = RecordLoad::Cancelled;
        int volumes = 0;              // lines that became rows
        QString problem;              // why the file could not be read (strerror's words)
        QVector<WantedVolume> wanted; // with DisksMissing: one volume of each disk wanted
    };
    RecordLoadResult loadRecord(const QString& file);
    // The number of lines that became rows (0 also when cancelled, busy or
    // refused), from the file the dialog names.
    int LoadScanRecord();
    // loadRecord's row count.
    int loadRecordFrom(const QString& file);

    // One rule against re-entry through processEvents: while a scan, listing,
    // tick propagation, size computation or copy runs, a refresh, a scan and
    // loading or saving a record do nothing.
    bool isBusy() const { return busyDepth_ > 0 || rowWork == RowWork::Running; }
    class BusyGuard {
    public:
        explicit BusyGuard(RecoverySession& s) : s_(s) { ++s_.busyDepth_; }
        ~BusyGuard() { --s_.busyDepth_; }
        BusyGuard(const BusyGuard&) = delete;
        BusyGuard& operator=(const BusyGuard&) = delete;
    private:
        RecoverySession& s_;
    };

    // Whether rows are being built or re-ticked: a scan, a tree click or a
    // tick propagation runs. Besides being busy, a tick is not propagated
    // then (its rows are in work) and the size walk does not start.
    enum class RowWork { Idle, Running };
    RowWork rowWork = RowWork::Idle;
    // Marks rows in work for one operation: Idle again however it ends.
    class RowWorkGuard {
    public:
        explicit RowWorkGuard(RecoverySession& s) : s_(s) { s_.rowWork = RowWork::Running; }
        ~RowWorkGuard() { s_.rowWork = RowWork::Idle; }
        RowWorkGuard(const RowWorkGuard&) = delete;
        RowWorkGuard& operator=(const RowWorkGuard&) = delete;
    private:
        RecoverySession& s_;
    };

    // Set by "终止计算文件大小": the size walk stops at its next step; the
    // next walk clears it.
    bool sizeStopRequested = false;

    // Counters of the long operations (names as the window had them).
    qint64 bytesCopied = 0;      // bytes written by the current copy
    int copiedMiB = 0;           // whole MiB written before the current file
    int currentDisk = -1;        // disk being scanned; -1 while none
    // "D:" of the partition being scanned while it is mounted, as its row
    // showed it; empty otherwise. Shown only: whether a folder lies on the
    // source is decided by identity (output/SameDriveRule.h), never by a
    // letter, which another mount may have taken since.
    QString sourceDriveLetter;
    int fileCount = 0;           // files counted by the size walk
    qint64 selectedSize = 0;     // byte total of the ticked selection; 0 = not computed
    int mftRecordTotal = 0;      // progress range of a scan
    // Where the volume rows came from: a record saves the runs of each
    // volume a search found, or those of the one volume a scan shows.
    VolumesFrom volumesFrom = VolumesFrom::PartitionScan;
    // rowsBuilt and newRowTick live on the tree builder, the read modes on
    // the MFT reader (ntfs/), the ones that work differently under them.

    // The disk list of the last refresh. Row r < partitionList.size() is
    // partition r; the rows after them are diskList's drives, in order.
    QVector<PartitionEntry> partitionList;
    QVector<DiskEntry> diskList;
    QString assignedLetters;     // "(C:)(D:)": letters the rows got
    QStringList diskRows;        // the row texts; the window adds them with ui().driveIcon()

    // The tree of recovered items. The window shows it through a
    // RecoveryTreeModel; vexlo-cli prints it.
    RecoveryTree& tree() { return tree_; }
    const RecoveryTree& tree() const { return tree_; }
    // Empties the tree; every scan and record load starts with it. The
    // window hooks in the view's part (the column widths and the fixed
    // column 8) through resetRecoveryView.
    std::function<void()> resetRecoveryView;
    void ResetRecovery()
    {
        tree_.reset();
        // A ticked folder opened in the last tree leaves the builder ticking
        // the rows it lists; a new tree starts with none ticked.
        treeBuilder_.newRowTick = TreeBuilder::NewRowTick::Unticked;
        if (resetRecoveryView)
            resetRecoveryView();
    }
    // The private folder the preview extracts into: a QTemporaryDir of the
    // session's own (owner-only, under the system's temporary folder, never
    // beside the executable), made at the first preview and removed with the
    // session. Empty when it cannot be made.
    QString previewFolder();

    // ---- Getting files back: the copy, the selection size and the preview
    // (engine/CopySlots.cpp, SizeSlots.cpp, PreviewClick.cpp) ----

    // The copy of the ticked rows into a folder the user chooses (the
    // window closes the preview first). The result says how it ended;
    // failed files are counted in contentWriter().failedFiles.
    enum class CopyResult { Copied, NothingTicked, Cancelled, Refused, Busy };
    CopyResult ergodicAllItemCopy();
    // The same copy into `folder` without asking for it (an empty folder is
    // taken as cancelled): the notice and the size come first all the same.
    CopyResult copyTickedTo(const QString& folder);
    void ergodicItemCopy(RowId row, QString FileSavePath);
    bool hasTickedVolume() const;
    ContentWriter& contentWriter() { return contentWriter_; }
    // Whether a copy with failures lists them in a file in the chosen folder
    // (the window); vexlo-cli prints them instead.
    bool writeFailureLog = true;
    // Whether `folder` lies on the volume being recovered: its file system's
    // bytes overlap those of a volume row of the tree on the drive being read.
    bool isOnSourceVolume(const QString& folder);

    // "计算选中文件的大小" and "终止计算文件大小".
    void SelectedFileSize();
    void StopFileSize() { sizeStopRequested = true; }
    // How a ticked directory is measured: read again from the disk, or by the
    // rows under it (below the sweep's collections, which gather rows from
    // all over the disk).
    enum class Measure { FromDisk, ByRows };
    void AddRowSizes(RowId row, Measure checkedFolders);
    void AddRecordSize(uint32_t recordNumber, const VolumeLocation& volume, int depth);

    // A click on a row: the preview of a picture or text file. The result
    // tells the window what to do with its preview window.
    enum class PreviewAction { None, Close, Show };
    PreviewAction on_treeView_clicked(RowId row);
    QString previewName;         // title of the preview window
    QString previewSuffix;       // lower-case suffix that chose the preview kind

private:
    // The copy's steps: the checks, the notice and the size that come
    // before a folder is chosen (a result when the copy ends there); the
    // checks of the chosen folder; the copy itself with its progress; its
    // walk over the ticked volume rows, into savePath.
    std::optional<CopyResult> prepareCopy();
    // The record's steps after the file is named (RecordSlots.cpp): the save,
    // the reset of the tree before a load, and the load.
    RecordSave saveRecordAs(const QString& fileName);
    // A volume row as the record saves it: its cells, the disk and the
    // $MFT runs in records.
    RecordLine savedLineOf(RowId row) const;
    void clearForRecord();
    RecordLoadResult loadRecordAs(const QString& fileName);
    // Whether a line of the record can be loaded; when none can, the
    // volumes it wants (one per disk).
    bool recordHasLoadableLine(const QString& text, int* recordLines, QVector<WantedVolume>* wanted);
    int loadRecordLines(const QString& text);
    // One accepted line: its volume row, its $MFT runs, its listing.
    void rebuildVolume(const RecordLine& line, RawDrivePtr drive);
    void listLoadedVolume(RowId row, const QString& kind, const VolumeLocation& location);
    // The drive being read and the volumes at these starts on it, with the
    // size of the partition holding each where the disk list knows one.
    SourceVolume sourceVolumeOf(const QVector<int64_t>& startSectors) const;
    // "D:" of a listed partition's "(D:)"; empty when it has none.
    static QString letterOf(const PartitionEntry& entry) { return entry.driveLetter.mid(1, 2); }
    CopyResult copyInto(const QString& chosen);
    void runCopy(const QString& savePath);
    void copyTickedVolumes(const QString& savePath);

    UserInterface& ui_;
    std::unique_ptr<QTemporaryDir> previewDir_;
    DiskReader reader_;
    MftReader mft_{reader_};
    IndexReader index_{mft_};
    SweepTables sweepTables_;
    RecoveryTree tree_;
    TreeBuilder treeBuilder_{mft_, index_, ui_, sweepTables_, tree_};
    DriveTable drives_;
    MountTable mounts_;
    int busyDepth_ = 0;
    ContentWriter contentWriter_{mft_, ui_, bytesCopied, copiedMiB};
    bool ticksChanged_ = false;  // a tick came while the size was computed
    // The records (by volume start and number) one size computation has
    // counted: each once, so a folder named by its own index, by an ancestor's
    // or twice by its parent's is not walked again, and no file counts twice.
    QSet<QPair<int64_t, uint32_t>> sizeVisited_;
};

} // namespace vexlo
