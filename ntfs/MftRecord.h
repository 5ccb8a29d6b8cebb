#pragma once

#include "ntfs/ByteView.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

namespace vexlo {

// Attribute types the readers look for.
namespace AttributeType {
constexpr uint32_t StandardInformation = 0x10;
constexpr uint32_t AttributeList = 0x20;
constexpr uint32_t FileName = 0x30;
constexpr uint32_t Data = 0x80;
constexpr uint32_t IndexRoot = 0x90;
constexpr uint32_t IndexAllocation = 0xA0;
constexpr uint32_t End = 0xFFFFFFFF;
}

// "找不到30属性": what the recycled-path and extension-name readers give as
// a name when a record has no $FILE_NAME; callers show it as a name.
QString fileNameMissingText();

// Where a record keeps its update sequence (the check value, then the true
// last two bytes of each 512-byte stride). Records with the NTFS 3.1 header
// (Windows XP on, mkntfs) have it at 0x30 and their own number at 0x2C;
// records with the 3.0 header (Windows 2000, Linux's ntfs3 driver) have it at
// 0x2A and no number: such a record is the one its position in the $MFT says.
struct UpdateSequence {
    static constexpr int kNumberedOffset = 0x30;
    static constexpr int kUnnumberedOffset = 0x2A;
    static constexpr int kStride = 512;

    int offset = kNumberedOffset;
    int count = 3;  // the check value and one entry per stride
    bool numbered() const { return offset == kNumberedOffset; }
};

// The update sequence a record of `recordSize` bytes names in its header
// (offset at 4, count at 6): nullopt unless the offset is 0x2A or 0x30 and
// the count is one more than the record's 512-byte strides.
std::optional<UpdateSequence> RecordUpdateSequence(const uint8_t* record, int recordSize);

// One MFT record as read from the drive: 1024 bytes on most volumes, 4096
// on volumes with 4096-byte sectors (the boot sector says which).
struct Record {
    static constexpr int kMaxSize = 4096;

    uint8_t bytes[kMaxSize] = {};
    int size = 1024;       // the volume's record size; only these bytes are read and seen
    int64_t sector = -1;   // absolute sector it was read from
    uint32_t number = 0;   // the number asked for (or the header's, for records read by sector)

    ByteView view() const { return ByteView(bytes, size_t(size)); }

    // Header fields, read through the bounded view.
    uint16_t firstAttributeOffset() const { return view().u16(20); }
    uint16_t flags() const { return view().u16(22); }
    // The number field at 44, which only records with the 3.1 header have.
    std::optional<uint32_t> headerNumber() const;
};

// Acceptance tests. They look at the bytes as they came from the disk, before
// any fixup; only the first stride's check value is compared (the check value
// against bytes 510-511; 1022-1023 are never compared). Every test requires
// an update sequence that fits the record (RecordUpdateSequence).
namespace RecordTest {
bool hasFileSignature(const uint8_t* record);
// "FILE" and the check value: what readers that do not know the number use.
bool passesCheckValue(const uint8_t* record, int recordSize);
// The quick test of the $MFT search: "FILE" and the check value's low byte
// equal to byte 510.
bool passesQuickTest(const uint8_t* record, int recordSize);
// True for a record whose header holds its own number (the 3.1 header): only
// such a record can tell where the $MFT around it begins.
bool hasNumberField(const uint8_t* record, int recordSize);
// The record's number: the header's where it has one, else `position` (its
// place in the $MFT).
uint32_t numberOf(const uint8_t* record, uint32_t position, int recordSize);
}

// "FILE", the check value equal to 510-511, and the record number field (44)
// equal to N where the record has one (a 3.0 record is taken to be the N it
// was located as).
bool IsValidFileRecord(const uint8_t* record, uint32_t N, int recordSize);

// Puts back the true last two bytes of each stride of an accepted record
// from its update sequence entries (at 50, 52 for a 3.1 header; at 44, 46 for
// a 3.0 one; a header that names no usable sequence is taken as 3.1).
// Applied once, to the whole record, right after the acceptance test and
// before any field is read, so names, run bytes and 4-byte lengths that cross
// a sector end all come out right. `bufferSize` may be less than the record
// (the single sector the $Bitmap probe reads): only what lies in it is fixed.
void ApplyRecordFixups(uint8_t* record, int recordSize, int bufferSize);
inline void ApplyRecordFixups(uint8_t* record, int recordSize) { ApplyRecordFixups(record, recordSize, recordSize); }

// How one reader walks a record's attributes. They differ on purpose, and
// each reader spells its own rule out where it walks.
struct AttributeWalkRule {
    bool examineFirst = true;      // false: step over the first attribute untested
    bool type16 = false;           // compare only bytes 0-1 of the type
    bool length32 = false;         // step by the 4-byte length instead of its low half
    bool stopAtEndMarker = true;   // 0xFFFFFFFF (0xFFFF for 16-bit compares) ends the walk
    bool stopAtZeroLength = true;  // a length of 0 ends the walk
    int maxSteps = -1;             // steps from one attribute to the next; -1: no limit
    // The walk ends when an offset lies above this; by default only the end
    // of the record (of the view walked) ends it.
    int64_t lastOffset = std::numeric_limits<int64_t>::max();
};

enum class WalkEnd { Found, EndMarker, ZeroLength, PastLastOffset, StepLimit, OutOfBuffer };

struct AttributeWalkResult {
    WalkEnd end = WalkEnd::OutOfBuffer;
    int64_t offset = -1;           // the attribute found (or where the walk ended)
    uint32_t type = 0;             // the type found (16 bits for 16-bit compares)
    bool found() const { return end == WalkEnd::Found; }
};

// Walks from `start` (normally the record's first-attribute offset) to the
// first attribute of `type` under `rule`. Every field is read through the
// bounded view: a type or length that does not fit ends the walk
// (OutOfBuffer), as does an offset that cannot be formed.
AttributeWalkResult FindAttribute(ByteView record, int64_t start, uint32_t type, const AttributeWalkRule& rule);

// The same, ending at the first attribute of any of `types` (the directory
// expansion stops at $ATTRIBUTE_LIST or $FILE_NAME, whichever comes first).
AttributeWalkResult FindAttribute(ByteView record, int64_t start, std::initializer_list<uint32_t> types,
                                  const AttributeWalkRule& rule);

// The length of the attribute at `offset` (2- or 4-byte field), 0 when it
// does not fit.
int64_t attributeLength(ByteView record, int64_t offset, bool length32 = false);

// Resident content of the attribute at `offset`: its start (attribute offset
// + the 16-bit content offset at 20) and its 16-bit length (at 16).
int64_t residentContentOffset(ByteView record, int64_t attributeOffset);
uint16_t residentContentLength(ByteView record, int64_t attributeOffset);

// The size of a $DATA attribute as the size readers take it: the 48-bit real
// size (48-53) when non-resident, the 16-bit content length when resident.
// False when the field does not lie in the buffer.
bool dataAttributeSize(ByteView record, int64_t attributeOffset, int64_t& size);

// $FILE_NAME content fields: parent reference low 32 bits at 0, name length
// at 0x40, name space at 0x41 (2 = DOS 8.3 name), UTF-16 name from 0x42.
namespace FileNameField {
constexpr int Parent = 0;
constexpr int CreationTime = 8;
constexpr int AccessTime = 32;
constexpr int NameLength = 0x40;
constexpr int NameSpace = 0x41;
constexpr int Name = 0x42;
constexpr uint8_t DosNameSpace = 2;
}

// The $FILE_NAME content to take a name from, starting at the $FILE_NAME
// attribute at `attributeOffset`: when its name space is 2 (a DOS name) the
// very next attribute (by this one's length, 2- or 4-byte as the caller walks)
// is used instead, whatever its type. -1 when a needed field does not fit.
int64_t fileNameContentForName(ByteView record, int64_t attributeOffset, bool length32 = false);

// The name stored in the $FILE_NAME content at `contentOffset`, by the name
// rules of ByteView::name (cut to the buffer; first character always kept;
// ends at the first 0 from index 1).
QString fileNameAt(ByteView record, int64_t contentOffset);

// Both steps: the name of the $FILE_NAME attribute at `attributeOffset`,
// DOS step included. Empty when nothing of it lies in the buffer.
QString takeFileName(ByteView record, int64_t attributeOffset, bool length32 = false);

} // namespace vexlo
