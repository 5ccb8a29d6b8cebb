#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo {

// Decompresses one NTFS compression unit stored with LZNT1: a sequence of
// chunks, each standing for 4096 bytes of the file (a chunk that decodes to
// fewer bytes is followed by zeros up to its 4096). Writes at most
// `outSize` bytes to `out` and fills the rest of `out` with zeros. Damaged
// input never reads or writes outside the buffers: a back reference before
// the start of its chunk, or a chunk running past the input, ends the
// decoding. Returns false when the input was damaged that way.
bool DecompressLznt1(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

} // namespace vexlo
