/*
 * Writes the plain bytes of a compact file into the body, chunk by chunk in the order the decoder
 * yields them. The text returned is the decoder's error; it is empty too when the body itself
 * stops being ok.
 */
#include "output/FileBody.h"

#include <algorithm>

namespace vexlo {

QString WriteCompactFile(const MftReader& mft, const CompactFile& compact, FileBody& body)
{
    const std::unique_ptr<WofDecoder> decoder = DecodeCompactFile(mft, compact);
    uint8_t* const buffer = body.buffer();
    while (body.ok() && body.position() < body.size()) {
        const int64_t n = static_cast<int64_t>(std::min<uint64_t>(kBodyChunk, body.left()));
        const int64_t firstBlock = static_cast<int64_t>(body.position() / kBodyBlock);
        if (!decoder->next(buffer, static_cast<size_t>(n)))
            return decoder->error();
        body.put(buffer, n);
        body.progress().blocks(firstBlock, (n + kBodyBlock - 1) / kBodyBlock);
    }
    return QString();
}

} // namespace vexlo
