#include "output/Lznt1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace vexlo {
namespace {

TEST(Lznt1, StoredAndCompressedChunks)
{
    // A stored chunk (flag bit clear): 4096 bytes as they are.
    std::vector<uint8_t> in = {0xFF, 0x3F};
    for (int i = 0; i < 4096; ++i)
        in.push_back(static_cast<uint8_t>(i));
    // A compressed chunk: "abc" then a back reference of 9 bytes, 3 back.
    const uint8_t chunk[] = {0x08, 'a', 'b', 'c', 0x06, 0x20};
    in.push_back(static_cast<uint8_t>((sizeof chunk - 1) & 0xFF));
    in.push_back(static_cast<uint8_t>(0xB0 | ((sizeof chunk - 1) >> 8)));
    in.insert(in.end(), chunk, chunk + sizeof chunk);
    std::vector<uint8_t> out(3 * 4096, 0xEE);
    ASSERT_TRUE(DecompressLznt1(in.data(), in.size(), out.data(), out.size()));
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(out[i], static_cast<uint8_t>(i));
    EXPECT_EQ(std::memcmp(out.data() + 4096, "abcabcabcabc", 12), 0);
    // The rest of the chunk and the missing third chunk are zeros.
    for (size_t i = 4096 + 12; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(Lznt1, DamagedInputStaysInItsBuffers)
{
    std::mt19937 random(7);
    std::vector<uint8_t> out(65536);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> in(1 + random() % 3000);
        for (uint8_t& b : in)
            b = static_cast<uint8_t>(random());
        if (round % 2)
            in[1] = static_cast<uint8_t>(0xB0 | (in[1] & 0x0F));
        DecompressLznt1(in.data(), in.size(), out.data(), out.size());
    }
    // A reference before the start of its chunk is refused.
    const uint8_t bad[] = {0x02, 0xB0, 0x01, 0x00, 0x10};
    EXPECT_FALSE(DecompressLznt1(bad, sizeof bad, out.data(), out.size()));
}

} // namespace
} // namespace vexlo
