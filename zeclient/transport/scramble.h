// Message scrambling. Every byte of a message after its first eight is XORed with a 256-byte key
// table that both ends derive from the 32-bit seed agreed at login. Until a seed is set the table
// is all zero, so messages pass unchanged. The same operation scrambles and unscrambles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ze {

using TzeScrambleTable = std::array<uint8_t, 256>;

// Fills the table from the seed. The server builds the same table from the same seed, so the
// arithmetic (signed 32-bit, remainders with the sign of the dividend) must not change.
void BuildScrambleTable(int32_t seed, TzeScrambleTable& table);

// XORs count bytes of the buffer with the table, starting the table again every 256 bytes.
void ScrambleBuffer(const TzeScrambleTable& table, uint8_t* buffer, size_t count);

// The scrambling rule for one whole message, in place: messages of 8 bytes or fewer and messages
// whose id (first little-endian u32) is 1 or 11 stay as they are; otherwise bytes 8 onward are
// XORed. The id and the packet length stay readable for the stream framing.
void ScrambleMessage(const TzeScrambleTable& table, uint8_t* message, size_t length);
// The same rule, writing the result to `out` (length bytes) and leaving the message as it is: one
// pass over the bytes where a copy and a scramble in place would take two.
void ScrambleMessageCopy(const TzeScrambleTable& table, const uint8_t* message, size_t length,
                         uint8_t* out);
// Writes `count` bytes that stand at `offset` (8 or more) of a message whose id is `messageId`,
// scrambled by the rule above, to `out`: a message put together piece by piece (a header, then
// its data copied from elsewhere) is scrambled in the same pass as the copy.
void ScrambleMessagePart(const TzeScrambleTable& table, uint32_t messageId, size_t offset,
                         const uint8_t* in, size_t count, uint8_t* out);
// Whether the table changes anything (it is not all zero).
bool TableScrambles(const TzeScrambleTable& table);

// The seed actually used for a requested one: 0 is replaced by the tick count, and a tick count of
// 0 by a fixed nonzero constant, so a connection never runs without a key by accident.
uint32_t EffectiveSeed(uint32_t requested);

}  // namespace ze
