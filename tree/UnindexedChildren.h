#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vexlo {

class MftReader;

// The in-use records of the swept volume by the folder their $FILE_NAME
// names as parent. A driver can write a file's record and never its entry in
// the folder's index (Linux's ntfs3 driver leaves such files), and an index
// can lose entries to damage: the file is live all the same, and the folder
// listing adds what its index did not list (see UnindexedEntryName). The
// deleted-file sweep notes them, since it reads every record anyway; the
// listing only looks them up. Eight bytes per in-use user record, at most
// kMaxRecords of them.
class LiveRecordsByFolder {
public:
    static constexpr size_t kMaxRecords = size_t(1) << 24;

    // The volume the records belong to (its first sector); -1: none noted.
    int64_t partitionStartSector = -1;

    void clear();
    // Notes `child` under `folder`, in any order; nothing once kMaxRecords
    // are held.
    void note(uint32_t folder, uint32_t child);
    // The records noted under `folder`, ascending.
    std::vector<uint32_t> childrenOf(uint32_t folder) const;
    bool isEmpty() const { return pairs_.empty(); }

private:
    // (folder, child), sorted on the first lookup after a note.
    mutable std::vector<std::pair<uint32_t, uint32_t>> pairs_;
    mutable bool sorted_ = true;
};

// The name under which record `child` belongs in folder `folder`, whose own
// record is in use with sequence number `folderSequence`: child is a base
// record in use, and one of its $FILE_NAMEs other than a DOS-only name
// names the folder, with the folder's sequence number where the reference
// carries one (a folder record reused since names other files). nullopt
// when not, or when the record cannot be read.
std::optional<QString> UnindexedEntryName(const MftReader& mft, uint32_t child, uint32_t folder,
                                          uint16_t folderSequence);

} // namespace vexlo
