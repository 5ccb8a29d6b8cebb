#include "ntfs/MftReader.h"

#include "disk/SizeText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace vexlo {

namespace {

constexpr int64_t kSector = DiskReader::kSectorSize;
// Records the sweep and the root rebuild read at a time, in $MFT order.
constexpr int64_t kRecordsPerRead = 256;

// The bytes a run holds, or 0 for a run that holds none or cannot be sized.
int64_t runBytes(const Run& run)
{
    int64_t bytes = 0;
    if (run.count <= 0 || __builtin_mul_overflow(run.count, kSector, &bytes))
        return 0;
    return bytes;
}

} // namespace

int64_t MftRecordCount(const RunList& runs, int recordSize)
{
    if (recordSize <= 0)
        return 0;
    int64_t bytes = 0;
    for (const Run& run : runs)
        if (__builtin_add_overflow(bytes, runBytes(run), &bytes))
            return std::numeric_limits<int64_t>::max() / recordSize;
    return bytes / recordSize;
}

std::optional<int64_t> MftReader::LocateRecord(uint32_t N) const
{
    const int64_t position = static_cast<int64_t>(N) * recordSize;
    int64_t before = 0;  // bytes of the runs already passed
    for (const Run& run : MftRunList) {
        const int64_t bytes = runBytes(run);
        if (position - before < bytes) {
            int64_t sector = 0;
            if (__builtin_add_overflow(run.startSector, (position - before) / kSector, &sector))
                return std::nullopt;
            return sector;
        }
        if (__builtin_add_overflow(before, bytes, &before))
            return std::nullopt;
    }
    return std::nullopt;
}

bool MftReader::readMftBytes(int64_t position, uint8_t* out, int64_t length) const
{
    std::fill(out, out + length, uint8_t(0));
    int64_t before = 0;  // bytes of the runs already passed
    int64_t done = 0;    // bytes of the request read so far
    for (const Run& run : MftRunList) {
        if (done == length)
            break;
        const int64_t bytes = runBytes(run);
        const int64_t from = position + done - before;  // where the request goes on, inside this run
        if (from >= 0 && from < bytes) {
            const int64_t take = std::min(bytes - from, length - done);
            int64_t at = 0;
            if (__builtin_mul_overflow(run.startSector, kSector, &at) || __builtin_add_overflow(at, from, &at))
                return false;
            disk_.read(at, out + done, size_t(take));
            done += take;
        }
        if (__builtin_add_overflow(before, bytes, &before))
            return false;
    }
    return done == length;
}

void MftReader::forEachRecord(uint32_t first, int64_t count,
                              const std::function<void(uint32_t, uint8_t*)>& visit) const
{
    if (recordSize <= 0 || count <= 0)
        return;
    std::vector<uint8_t> buffer(size_t(kRecordsPerRead * recordSize));
    for (int64_t done = 0; done < count; done += kRecordsPerRead) {
        const int64_t n = std::min(kRecordsPerRead, count - done);
        readMftBytes((int64_t(first) + done) * recordSize, buffer.data(), n * recordSize);
        for (int64_t i = 0; i < n; ++i)
            visit(uint32_t(first + done + i), buffer.data() + i * recordSize);
    }
}

void MftReader::forgetReadAhead() const
{
    for (Window& window : windows_) {
        window.start = window.end = window.valid = 0;
        window.lastUse = 0;
    }
    windowRuns_.clear();
    windowDrive_.reset();
    windowDriveAddress_ = nullptr;
    mftBytes_ = -1;
}

void MftReader::checkReadAhead() const
{
    const RawDrivePtr& drive = disk_.driveHandle();
    const bool sameDrive = drive && !windowDrive_.expired() && windowDriveAddress_ == drive.get();
    if (sameDrive && windowRuns_ == MftRunList) {
        // Equal runs in another copy: share it again, so that the next
        // comparison is one pointer test.
        if (windowRuns_.constData() != MftRunList.constData())
            windowRuns_ = MftRunList;
        return;
    }
    forgetReadAhead();
    if (!drive)
        return;
    windowRuns_ = MftRunList;
    windowDrive_ = drive;
    windowDriveAddress_ = drive.get();
    // Windows are read only through runs whose every byte position can be
    // formed; any other list is read the old way, record by record.
    int64_t total = 0;
    for (const Run& run : MftRunList) {
        const int64_t bytes = runBytes(run);
        if (bytes == 0)
            continue;
        int64_t at = 0;
        if (__builtin_mul_overflow(run.startSector, kSector, &at) || __builtin_add_overflow(at, bytes, &at)
            || __builtin_add_overflow(total, bytes, &total))
            return;
    }
    mftBytes_ = total;
}

int64_t MftReader::fillWindow(int64_t position, uint8_t* out, int64_t length) const
{
    int64_t before = 0;  // bytes of the runs already passed
    int64_t done = 0;    // bytes of the window read so far
    for (const Run& run : MftRunList) {
        if (done == length)
            break;
        const int64_t bytes = runBytes(run);
        const int64_t from = position + done - before;
        if (from >= 0 && from < bytes) {
            const int64_t take = std::min(bytes - from, length - done);
            // checkReadAhead made sure these cannot overflow.
            const size_t got = disk_.read(run.startSector * kSector + from, out + done, size_t(take));
            done += int64_t(got);
            if (int64_t(got) < take)
                return done;
        }
        before += bytes;
    }
    return done;
}

bool MftReader::readAhead(int64_t position, uint8_t* out, int64_t length) const
{
    if (readAheadScopes_ == 0 || position < 0 || length <= 0 || length > kMinWindow)
        return false;
    checkReadAhead();
    if (mftBytes_ < 0 || position > mftBytes_ - length)
        return false;
    ++uses_;
    for (Window& window : windows_) {
        if (position < window.start || position - window.start > window.end - window.start - length)
            continue;
        window.lastUse = uses_;
        if (position - window.start > window.valid - length)
            return false;  // the drive gave less there: read the record alone, as it always was
        std::memcpy(out, window.bytes.data() + (position - window.start), size_t(length));
        return true;
    }

    // A miss just past a kept window (or inside it) means the reads go
    // forward through the $MFT there: the next window is twice as long and
    // begins at the record. Any other miss reads a small window around the
    // record, so that scattered reads do not pay for a megabyte each.
    // Windows are whole pieces of `length` from the $MFT's start, so that a
    // record of the volume's size never crosses a window's end.
    int64_t size = kMinWindow;
    bool forward = false;
    for (const Window& window : windows_) {
        const int64_t held = window.end - window.start;
        if (held > 0 && position >= window.start && position - window.end <= held) {
            size = std::max(size, std::min(2 * held, kMaxWindow));
            forward = true;
        }
    }
    const int64_t pieces = size / length;
    const int64_t first = position / length;
    const int64_t start = (forward ? first : first - first % pieces) * length;
    const int64_t end = std::min(start + pieces * length, mftBytes_);

    Window* slot = &windows_[0];
    for (Window& window : windows_)
        if (window.lastUse < slot->lastUse)
            slot = &window;
    slot->bytes.resize(size_t(end - start));
    slot->start = start;
    slot->end = end;
    slot->valid = fillWindow(start, slot->bytes.data(), end - start);
    slot->lastUse = uses_;
    if (position - start > slot->valid - length)
        return false;
    std::memcpy(out, slot->bytes.data() + (position - start), size_t(length));
    return true;
}

bool MftReader::readRecord(uint32_t N, Record& out) const
{
    const std::optional<int64_t> sector = LocateRecord(N);
    if (!sector || recordSize > Record::kMaxSize)
        return false;
    out.size = recordSize;
    const int64_t position = static_cast<int64_t>(N) * recordSize;
    // The window keeps the raw bytes; the fixups are applied to out's copy.
    if (!readAhead(position, out.bytes, recordSize) && !readMftBytes(position, out.bytes, recordSize))
        return false;
    if (!vexlo::IsValidFileRecord(out.bytes, N, recordSize))
        return false;
    ApplyRecordFixups(out.bytes, recordSize);
    out.sector = *sector;
    out.number = N;
    return true;
}

bool MftReader::readRecordAt(int64_t sector, Record& out) const
{
    if (recordSize > Record::kMaxSize)
        return false;
    out.size = recordSize;
    disk_.ReadAtSector(sector, out.bytes, size_t(recordSize));
    if (!RecordTest::passesCheckValue(out.bytes, recordSize))
        return false;
    ApplyRecordFixups(out.bytes, recordSize);
    out.sector = sector;
    out.number = out.headerNumber().value_or(0);
    return true;
}

void MftReader::DecodeDataRuns(int64_t partitionStartSector, int64_t recordSector, int sectorsPerCluster)
{
    FileRunList.clear();
    Record record;
    if (!readRecordAt(recordSector, record))
        return;
    const ByteView view = record.view();

    AttributeWalkRule rule;
    rule.type16 = true;
    rule.lastOffset = view.size() - 4;
    const AttributeWalkResult data = FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, rule);
    // An $MFT so fragmented that its $DATA moved to an extension record has
    // an $ATTRIBUTE_LIST here instead; its runs would be gathered from the
    // records the list names. Until that is done, such an $MFT yields no runs.
    if (!data.found() || !view.fits(data.offset + 32, 2))
        return;
    // The non-resident flag is not tested: a resident $DATA gives whatever
    // its bytes at the run offset decode to, as it always has.
    DataRunDecoder decoder(view, data.offset + view.u16(data.offset + 32));

    const bool file = fileMode();
    DataRun run;
    while (decoder.next(run)) {
        if (run.sparse) {
            if (file && sparseRuns == SparseRuns::KeepAsHoles) {
                FileRunList.append({Run::kHole, static_cast<int64_t>(run.length)});
                continue;
            }
            break;
        }
        int64_t startSector = 0;
        if (!RunMath::clusterToSector(partitionStartSector, sectorsPerCluster, run.cluster, startSector))
            break;
        if (file) {
            FileRunList.append({startSector, static_cast<int64_t>(run.length)});
            continue;
        }
        int64_t sectors = 0;
        if (!RunMath::runSectors(run.length, sectorsPerCluster, sectors))
            break;
        // The record file keeps counts of records in 32 bits, and no real
        // $MFT comes near 2^31 records.
        if (sectors / std::max<int64_t>(1, recordSize / kSector) > std::numeric_limits<int32_t>::max())
            break;
        MftRunList.append({startSector, sectors});
    }

    if (!file && !MftRunList.isEmpty())
        ScannedVolumes.append({partitionStartSector, sectorsPerCluster, MftRunList, recordSize});
}

int64_t MftReader::FirstDataCluster(int64_t recordSector) const
{
    Record record;
    if (!readRecordAt(recordSector, record))
        return 0;
    const ByteView view = record.view();

    AttributeWalkRule rule;
    rule.type16 = true;
    rule.stopAtEndMarker = false;
    rule.stopAtZeroLength = false;
    rule.maxSteps = 10;
    const AttributeWalkResult data = FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, rule);
    if (!data.found() || !view.fits(data.offset + 32, 2))
        return 0;
    const int64_t header = data.offset + view.u16(data.offset + 32);
    if (!view.fits(header, 1))
        return 0;
    const int lengthSize = view.u8(header) & 0x0F;
    const int offsetSize = view.u8(header) >> 4;
    if (lengthSize == 0 || lengthSize > 8 || offsetSize == 0 || offsetSize > 8)
        return 0;
    if (!view.fits(header + 1 + lengthSize, offsetSize))
        return 0;
    return view.signedAt(header + 1 + lengthSize, offsetSize);
}

int64_t MftReader::VolumeSectorsFromBitmap(int64_t mftSector) const
{
    constexpr uint32_t kBitmapRecord = 6;
    const int64_t sectorsPerRecord = recordSize / DiskReader::kSectorSize;
    if (sectorsPerRecord <= 0 || mftSector > std::numeric_limits<int64_t>::max() - sectorsPerRecord * kBitmapRecord)
        return 0;
    uint8_t sector[DiskReader::kSectorSize];
    disk_.ReadSectorAt(mftSector + sectorsPerRecord * kBitmapRecord, sector);
    const ByteView view(sector, sizeof sector);
    if (!vexlo::IsValidFileRecord(sector, kBitmapRecord, recordSize))
        return 0;
    ApplyRecordFixups(sector, recordSize, sizeof sector);

    AttributeWalkRule rule;
    rule.type16 = true;
    rule.stopAtEndMarker = false;
    const AttributeWalkResult data = FindAttribute(view, view.u16(20), AttributeType::Data, rule);
    if (!data.found() || !view.fits(data.offset + 48, 6))
        return 0;
    // Eight bits per bitmap byte, eight sectors per cluster assumed.
    return static_cast<int64_t>(view.u48(data.offset + 48)) * 64;
}

void MftReader::ReadNameAndParent(uint32_t N, RecordFields& entry) const
{
    Record record;
    if (!readRecord(N, record)) {
        entry.name.clear();
        return;
    }
    const ByteView view = record.view();
    // Called for extension records, which have no $STANDARD_INFORMATION: the
    // $FILE_NAME may be their very first attribute, so it is examined too.
    AttributeWalkRule rule;
    rule.stopAtZeroLength = false;
    rule.maxSteps = 5;
    const AttributeWalkResult name = FindAttribute(view, record.firstAttributeOffset(), AttributeType::FileName, rule);
    if (!name.found())
        return;
    const int64_t content = residentContentOffset(view, name.offset);
    if (content < 0 || !view.fits(content + FileNameField::Parent, 4))
        return;
    // The parent comes from the $FILE_NAME found, the name after the DOS step.
    entry.parent = view.u32(content + FileNameField::Parent);
    entry.name = takeFileName(view, name.offset);
}

namespace {
// The $DATA size of an accepted record, walked the way both size readers do.
bool recordDataSize(const Record& record, int64_t& size)
{
    const ByteView view = record.view();
    AttributeWalkRule rule;
    const AttributeWalkResult data = FindAttribute(view, record.firstAttributeOffset(), AttributeType::Data, rule);
    return data.found() && dataAttributeSize(view, data.offset, size);
}
} // namespace

void MftReader::ReadDataSize(uint32_t N, RecordFields& entry) const
{
    Record record;
    int64_t size = 0;
    if (readRecord(N, record) && recordDataSize(record, size))
        entry.size = size;
}

void MftReader::AddDataSizeToSelection(uint32_t N, qint64& total) const
{
    Record record;
    int64_t size = 0;
    if (readRecord(N, record) && recordDataSize(record, size))
        total = SaturatingTotal(total, size);
}

QString MftReader::ReadRecycledPath(uint32_t N, const QString& expectedName) const
{
    Record record;
    if (!readRecord(N, record))
        return QString();
    const ByteView view = record.view();
    const int64_t first = record.firstAttributeOffset();
    if (first > view.size() - 4)
        return QString();

    AttributeWalkRule nameRule;
    nameRule.examineFirst = false;
    const AttributeWalkResult name = FindAttribute(view, first, AttributeType::FileName, nameRule);
    if (name.end == WalkEnd::EndMarker || name.end == WalkEnd::ZeroLength)
        return fileNameMissingText();
    if (!name.found() || takeFileName(view, name.offset) != expectedName)
        return QString();

    AttributeWalkRule dataRule;
    dataRule.examineFirst = false;
    dataRule.lastOffset = view.size() - 5;
    const AttributeWalkResult data = FindAttribute(view, first, AttributeType::Data, dataRule);
    if (!data.found() || !view.fits(data.offset + 8, 1) || view.u8(data.offset + 8) != 0)
        return QString();
    const int64_t content = residentContentOffset(view, data.offset);
    if (content < 0 || !view.fits(data.offset + 16, 2))
        return QString();
    const int64_t length = residentContentLength(view, data.offset);
    // The content as far as it lies in the record.
    const int64_t inside = content >= view.size() ? 0 : std::min(length, view.size() - content);
    const ByteView info(record.bytes + std::min<int64_t>(content, view.size()), static_cast<size_t>(inside));

    // Version 1 (Vista to 8.1): the path is a fixed 520-byte field at 24.
    // Version 2 (Windows 10 on): a character count (NUL included) at 24 and
    // the path from 28.
    const bool version2 = info.fits(0, 8) && info.u64(0) == 2;
    const int64_t pathOffset = version2 ? 28 : 24;
    int64_t characters = (length - pathOffset) / 2;
    if (version2 && info.fits(24, 4))
        characters = std::min<int64_t>(characters, info.u32(24));
    QString text;
    if (length <= pathOffset)
        text = QString(QChar(0));
    else
        text = info.name(pathOffset, characters);

    if (recycledPath == RecycledPath::WholePath)
        return text;
    return text.mid(text.lastIndexOf(QLatin1Char('\\')) + 1);
}

RunList MftReader::attributeRuns(const Record& record, int64_t attributeOffset,
                                 int64_t partitionStartSector, int sectorsPerCluster) const
{
    RunList runs;
    const ByteView view = record.view();
    if (!view.fits(attributeOffset + 32, 2))
        return runs;
    DataRunDecoder decoder(view, attributeOffset + view.u16(attributeOffset + 32));
    DataRun run;
    while (decoder.next(run) && !run.sparse) {
        int64_t startSector = 0;
        if (!RunMath::clusterToSector(partitionStartSector, sectorsPerCluster, run.cluster, startSector))
            break;
        runs.append({startSector, static_cast<int64_t>(run.length)});
    }
    return runs;
}

} // namespace vexlo
