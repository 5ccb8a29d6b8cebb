/*
 * Accepts raw $MFT records, undoes their update-sequence protection and finds attributes, names
 * and sizes inside them. The order matters: a record is tested as it lies on the disk, then fixed
 * up in place, and only then are its attributes walked. FindAttribute yields offsets that the
 * content, size and file name helpers take as attributeOffset. Nothing here reads the drive or
 * keeps state; the caller owns the bytes.
 */
#include "ntfs/MftRecord.h"

#include <cstring>

namespace vexlo {

// The 30 in the text is the hexadecimal type of $FILE_NAME. The literal is decoded as UTF-8, so
// this source must stay in that encoding.
QString fileNameMissingText()
{
    return QString::fromUtf8("找不到30属性");
}

// Both header fields must agree with the record size before any are used: a record of two strides
// needs a count of 3, one check value plus one saved pair per stride.
std::optional<UpdateSequence> RecordUpdateSequence(const uint8_t* record, int recordSize)
{
    const ByteView view(record, 8);
    UpdateSequence sequence;
    sequence.offset = view.u16(4);
    sequence.count = view.u16(6);
    if (sequence.offset != UpdateSequence::kNumberedOffset && sequence.offset != UpdateSequence::kUnnumberedOffset)
        return std::nullopt;
    if (recordSize < UpdateSequence::kStride || recordSize % UpdateSequence::kStride != 0
        || sequence.count != recordSize / UpdateSequence::kStride + 1)
        return std::nullopt;
    return sequence;
}

std::optional<uint32_t> Record::headerNumber() const
{
    const std::optional<UpdateSequence> sequence = RecordUpdateSequence(bytes, size);
    if (!sequence || !sequence->numbered())
        return std::nullopt;
    return view().u32(44);
}

namespace RecordTest {

namespace {
// Until the fixups are applied, the last two bytes of a stride hold the check value instead of
// their real content.
constexpr int kFirstStrideEnd = UpdateSequence::kStride - 2;
} // namespace

bool hasFileSignature(const uint8_t* record)
{
    return std::memcmp(record, "FILE", 4) == 0;
}

// Works only before ApplyRecordFixups, which overwrites the bytes compared here. Only the first
// stride is compared.
bool passesCheckValue(const uint8_t* record, int recordSize)
{
    if (!hasFileSignature(record))
        return false;
    const std::optional<UpdateSequence> sequence = RecordUpdateSequence(record, recordSize);
    return sequence && record[sequence->offset] == record[kFirstStrideEnd]
        && record[sequence->offset + 1] == record[kFirstStrideEnd + 1];
}

// Compares just the first byte of the check value, so it accepts everything passesCheckValue does
// and some records that it refuses.
bool passesQuickTest(const uint8_t* record, int recordSize)
{
    if (!hasFileSignature(record))
        return false;
    const std::optional<UpdateSequence> sequence = RecordUpdateSequence(record, recordSize);
    return sequence && record[sequence->offset] == record[kFirstStrideEnd];
}

bool hasNumberField(const uint8_t* record, int recordSize)
{
    const std::optional<UpdateSequence> sequence = RecordUpdateSequence(record, recordSize);
    return sequence && sequence->numbered();
}

// A header without a number field yields `position` itself, so the comparison in IsValidFileRecord
// then holds for whatever N was asked for.
uint32_t numberOf(const uint8_t* record, uint32_t position, int recordSize)
{
    const std::optional<UpdateSequence> sequence = RecordUpdateSequence(record, recordSize);
    if (sequence && !sequence->numbered())
        return position;
    return ByteView(record, 48).u32(44);
}

} // namespace RecordTest

bool IsValidFileRecord(const uint8_t* record, uint32_t N, int recordSize)
{
    return RecordTest::passesCheckValue(record, recordSize) && RecordTest::numberOf(record, N, recordSize) == N;
}

void ApplyRecordFixups(uint8_t* record, int recordSize, int bufferSize)
{
    UpdateSequence sequence;
    sequence.count = recordSize / UpdateSequence::kStride + 1;
    sequence = RecordUpdateSequence(record, recordSize).value_or(sequence);
    // Entry 0 is the check value, so the saved pairs begin at 1: i = 2 restores the end of the
    // second stride from offset + 4.
    for (int i = 1; i < sequence.count; ++i) {
        const int end = i * UpdateSequence::kStride - 2;
        if (end + 2 > bufferSize || end + 2 > recordSize)
            break;
        record[end] = record[sequence.offset + 2 * i];
        record[end + 1] = record[sequence.offset + 2 * i + 1];
    }
}

int64_t attributeLength(ByteView record, int64_t offset, bool length32)
{
    return length32 ? record.u32(offset + 4) : record.u16(offset + 4);
}

// Wanted types are compared before the end marker, so a caller may search for the marker itself.
// On Found, `offset` can be passed back as `start` with examineFirst off to look for the next
// match.
AttributeWalkResult FindAttribute(ByteView record, int64_t start, std::initializer_list<uint32_t> types,
                                  const AttributeWalkRule& rule)
{
    const int typeWidth = rule.type16 ? 2 : 4;
    const uint32_t endMarker = rule.type16 ? 0xFFFFu : 0xFFFFFFFFu;
    int64_t offset = start;
    int steps = 0;
    bool examine = rule.examineFirst;
    for (;;) {
        if (offset > rule.lastOffset)
            return {WalkEnd::PastLastOffset, offset, 0};
        if (examine) {
            if (!record.fits(offset, typeWidth))
                return {WalkEnd::OutOfBuffer, offset, 0};
            const uint32_t type = rule.type16 ? record.u16(offset) : record.u32(offset);
            for (uint32_t wanted : types) {
                if (type == (rule.type16 ? (wanted & 0xFFFFu) : wanted))
                    return {WalkEnd::Found, offset, type};
            }
            if (rule.stopAtEndMarker && type == endMarker)
                return {WalkEnd::EndMarker, offset, type};
        }
        examine = true;
        // Steps count moves, not attributes: with examineFirst on, a limit of 10 lets eleven
        // positions be examined.
        if (rule.maxSteps >= 0 && steps >= rule.maxSteps)
            return {WalkEnd::StepLimit, offset, 0};
        if (!record.fits(offset + 4, rule.length32 ? 4 : 2))
            return {WalkEnd::OutOfBuffer, offset, 0};
        const int64_t length = attributeLength(record, offset, rule.length32);
        // Without a step limit a zero length would hold the walk in place.
        if (length == 0 && (rule.stopAtZeroLength || rule.maxSteps < 0))
            return {WalkEnd::ZeroLength, offset, 0};
        offset += length;
        ++steps;
    }
}

AttributeWalkResult FindAttribute(ByteView record, int64_t start, uint32_t type, const AttributeWalkRule& rule)
{
    return FindAttribute(record, start, {type}, rule);
}

// Gives -1 when the offset field does not fit; whether the content itself fits is left to the
// caller.
int64_t residentContentOffset(ByteView record, int64_t attributeOffset)
{
    if (!record.fits(attributeOffset + 20, 2))
        return -1;
    return attributeOffset + record.u16(attributeOffset + 20);
}

uint16_t residentContentLength(ByteView record, int64_t attributeOffset)
{
    return record.u16(attributeOffset + 16);
}

// A nonzero byte at 8 marks a non-resident attribute, whose size is the 48-bit value at 48;
// otherwise it is the content length at 16. On false `size` is untouched, so a caller's earlier
// value survives.
bool dataAttributeSize(ByteView record, int64_t attributeOffset, int64_t& size)
{
    if (!record.fits(attributeOffset + 8, 1))
        return false;
    if (record.u8(attributeOffset + 8) != 0) {
        if (!record.fits(attributeOffset + 48, 6))
            return false;
        size = static_cast<int64_t>(record.u48(attributeOffset + 48));
        return true;
    }
    if (!record.fits(attributeOffset + 16, 2))
        return false;
    size = record.u16(attributeOffset + 16);
    return true;
}

// For example, a DOS name at 152 with length 112 leads to the attribute at 264; if its content
// offset is 24, the result is 288.
int64_t fileNameContentForName(ByteView record, int64_t attributeOffset, bool length32)
{
    const int64_t content = residentContentOffset(record, attributeOffset);
    if (content < 0 || !record.fits(content + FileNameField::NameSpace, 1))
        return -1;
    if (record.u8(content + FileNameField::NameSpace) != FileNameField::DosNameSpace)
        return content;
    // A DOS name: the long name is taken from the very next attribute,
    // whatever its type.
    if (!record.fits(attributeOffset + 4, length32 ? 4 : 2))
        return -1;
    return residentContentOffset(record, attributeOffset + attributeLength(record, attributeOffset, length32));
}

QString fileNameAt(ByteView record, int64_t contentOffset)
{
    // Carries the -1 of fileNameContentForName through as a null string, so takeFileName needs no
    // test of its own.
    if (contentOffset < 0)
        return QString();
    return record.name(contentOffset + FileNameField::Name, record.u8(contentOffset + FileNameField::NameLength));
}

QString takeFileName(ByteView record, int64_t attributeOffset, bool length32)
{
    return fileNameAt(record, fileNameContentForName(record, attributeOffset, length32));
}

} // namespace vexlo
