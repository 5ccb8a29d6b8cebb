#include "ntfs/MftRecord.h"

#include <cstring>

namespace vexlo {

QString fileNameMissingText()
{
    return QString::fromUtf8("找不到30属性");
}

namespace RecordTest {

bool hasFileSignature(const uint8_t* record)
{
    return std::memcmp(record, "FILE", 4) == 0;
}

bool passesCheckValue(const uint8_t* record)
{
    return hasFileSignature(record) && record[48] == record[510] && record[49] == record[511];
}

bool passesQuickTest(const uint8_t* record)
{
    return hasFileSignature(record) && record[48] == record[510];
}

} // namespace RecordTest

bool IsValidFileRecord(const uint8_t* record, uint32_t N)
{
    return RecordTest::passesCheckValue(record) && ByteView(record, Record::kSize).u32(44) == N;
}

void ApplyRecordFixups(uint8_t* record, int size)
{
    // The update sequence array sits at 48 in every record this system reads:
    // 48 the check value, 50 the true end of sector 0, 52 that of sector 1.
    if (size >= 512) {
        record[510] = record[50];
        record[511] = record[51];
    }
    if (size >= 1024) {
        record[1022] = record[52];
        record[1023] = record[53];
    }
}

int64_t attributeLength(ByteView record, int64_t offset, bool length32)
{
    return length32 ? record.u32(offset + 4) : record.u16(offset + 4);
}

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
    if (contentOffset < 0)
        return QString();
    return record.name(contentOffset + FileNameField::Name, record.u8(contentOffset + FileNameField::NameLength));
}

QString takeFileName(ByteView record, int64_t attributeOffset, bool length32)
{
    return fileNameAt(record, fileNameContentForName(record, attributeOffset, length32));
}

} // namespace vexlo
