#pragma once
// The bytes both ends of a MAA exchange agree on: framing texts, the "#$%"
// transfer marker and its kinds, the chunk size, and the big-endian order
// of every number in a record header. Used by the session and by the
// emulated printer; tests keep writing the expected bytes out literally.
#include <cstddef>
#include <cstdint>

namespace vantrel::maa {

inline constexpr char StartHeader[] = "\x1bwMAASTART";  // 10 bytes on the wire
inline constexpr char StopTail[] = "MAA-STOP\n";        // 9 bytes on the wire
inline constexpr char Ack[] = "MAA-ACK";                // 8 bytes on the wire, the NUL included

// A record header, or the host's file command, starting with "#$%" is a
// transfer marker; its fourth byte says which one.
inline constexpr uint8_t TransferMarker[3] = {0x23, 0x24, 0x25};
inline constexpr uint8_t FileCommand = 0x00;        // host: a block of the length that follows comes
inline constexpr uint8_t BlockAnnouncement = 0x01;  // printer: a block of `size` bytes follows
inline constexpr uint8_t EndOfTransfer = 0xA0;      // printer: the block is over
inline constexpr uint8_t FileCommandEnd = 0x0A;     // last byte of the 9-byte file command
inline constexpr std::size_t FileCommandSize = 9;

inline constexpr std::size_t ChunkSize = 4096;  // blocks travel in chunks of this size, the last shorter
inline constexpr std::size_t RecordHeaderSize = 12;

inline bool StartsWithTransferMarker(const uint8_t* bytes)
{
    return bytes[0] == TransferMarker[0] && bytes[1] == TransferMarker[1] && bytes[2] == TransferMarker[2];
}

inline uint32_t BigEndian32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

inline void PutBigEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

}  // namespace vantrel::maa
