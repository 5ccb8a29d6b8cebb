#include "output/Lznt1.h"

#include <cstring>

namespace vexlo {

namespace {

constexpr size_t kChunkSize = 4096;

// One compressed chunk into out[0, limit). Returns false on damaged data.
bool decodeChunk(const uint8_t* in, size_t inSize, uint8_t* out, size_t limit)
{
    size_t ip = 0;
    size_t op = 0;
    while (ip < inSize && op < limit) {
        const uint8_t flags = in[ip++];
        for (int bit = 0; bit < 8 && ip < inSize && op < limit; ++bit) {
            if ((flags & (1u << bit)) == 0) {
                out[op++] = in[ip++];
                continue;
            }
            if (ip + 2 > inSize)
                return false;
            const uint16_t token = static_cast<uint16_t>(in[ip] | (in[ip + 1] << 8));
            ip += 2;
            // The split between displacement and length moves with the
            // position inside the chunk: 4 bits of displacement up to 16
            // bytes decoded, one more bit each time the position doubles.
            unsigned lengthBits = 12;
            for (size_t p = op - 1; op > 0 && p >= 0x10; p >>= 1)
                --lengthBits;
            const size_t displacement = (token >> lengthBits) + 1;
            size_t length = (token & ((1u << lengthBits) - 1)) + 3;
            if (displacement > op)
                return false;
            if (length > limit - op)
                length = limit - op;
            // Byte by byte: the source may overlap what is being written.
            for (size_t k = 0; k < length; ++k, ++op)
                out[op] = out[op - displacement];
        }
    }
    return true;
}

} // namespace

bool DecompressLznt1(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    std::memset(out, 0, outSize);
    size_t ip = 0;
    size_t chunkStart = 0;
    while (ip + 2 <= inSize && chunkStart < outSize) {
        const uint16_t header = static_cast<uint16_t>(in[ip] | (in[ip + 1] << 8));
        if (header == 0)
            return true;  // end of the unit's data
        ip += 2;
        const size_t length = (header & 0x0FFF) + 1;
        if (length > inSize - ip)
            return false;
        const size_t limit = outSize - chunkStart < kChunkSize ? outSize - chunkStart : kChunkSize;
        if (header & 0x8000) {
            if (!decodeChunk(in + ip, length, out + chunkStart, limit))
                return false;
        } else {
            // A chunk stored as it is: its length is the full 4096 bytes.
            std::memcpy(out + chunkStart, in + ip, length < limit ? length : limit);
        }
        ip += length;
        chunkStart += kChunkSize;
    }
    return true;
}

} // namespace vexlo
