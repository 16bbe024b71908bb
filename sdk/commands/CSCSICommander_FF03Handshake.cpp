// The key-exchange handshake (FF 80-8B) and the session blocks (FF 8F). Every block
// travels straight from or into the caller's buffer at its fixed size.
#include "sdk/commands/CSCSICommander_FF03.h"

using sdkcmd::CommandBlock;
using sdkcmd::kAnyTarget;

namespace {

constexpr std::uint32_t kTimeout = 10;

}  // namespace

// Shared body of the handshake steps that move data. The caller's length only proves that the
// buffer is big enough; size alone sets the transfer. A 200-byte buffer given to HandshakeRead81
// still moves 128 bytes, and one of 127 bytes, or a null one, returns 1 before any command is
// issued.
std::uint32_t CSCSICommander_FF03::HandshakeBlock(std::uint8_t sub, std::uint8_t direction, std::uint8_t* buffer,
                                                  std::uint32_t length, std::uint32_t size) const
{
    if (buffer == nullptr || length < size) return 1;
    const CommandBlock cdb{0xFF, sub, 0x00};
    return Issue(kAnyTarget, cdb, direction, buffer, size, kTimeout);
}

// Shared body of the three FF 8F writes. The form in byte 3 and the size belong together as pairs
// chosen by the callers, so a new form needs both. The length rule is that of HandshakeBlock: at
// least size, and exactly size is sent.
std::uint32_t CSCSICommander_FF03::SessionBlock(std::uint8_t form, std::uint8_t p, const std::uint8_t* buffer,
                                                std::uint32_t length, std::uint32_t size) const
{
    if (buffer == nullptr || length < size) return 1;
    const CommandBlock cdb{0xFF, 0x8F, 0x00, form, p};
    // Issue takes one mutable pointer for both directions; the cast only satisfies that signature,
    // as the direction here is kDataOut.
    return Issue(kAnyTarget, cdb, kDataOut, const_cast<std::uint8_t*>(buffer), size, kTimeout);
}

// Carries no data, hence the null buffer and zero length. Byte 3 is fixed at 1.
std::uint32_t CSCSICommander_FF03::HandshakeBegin() const
{
    const CommandBlock cdb{0xFF, 0x80, 0x00, 0x01};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// Together with step 82 this is the largest handshake block, at 128 bytes; steps 83 to 88 move 64.
std::uint32_t CSCSICommander_FF03::HandshakeRead81(std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x81, kDataIn, buffer, length, 128);
}

std::uint32_t CSCSICommander_FF03::HandshakeWrite82(const std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x82, kDataOut, const_cast<std::uint8_t*>(buffer), length, 128);
}

std::uint32_t CSCSICommander_FF03::HandshakeWrite83(const std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x83, kDataOut, const_cast<std::uint8_t*>(buffer), length, 64);
}

std::uint32_t CSCSICommander_FF03::HandshakeRead84(std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x84, kDataIn, buffer, length, 64);
}

std::uint32_t CSCSICommander_FF03::HandshakeRead85(std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x85, kDataIn, buffer, length, 64);
}

std::uint32_t CSCSICommander_FF03::HandshakeWrite86(const std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x86, kDataOut, const_cast<std::uint8_t*>(buffer), length, 64);
}

std::uint32_t CSCSICommander_FF03::HandshakeWrite87(const std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x87, kDataOut, const_cast<std::uint8_t*>(buffer), length, 64);
}

std::uint32_t CSCSICommander_FF03::HandshakeRead88(std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x88, kDataIn, buffer, length, 64);
}

// Both values travel in command bytes 3 and 4, so this step has no data block.
std::uint32_t CSCSICommander_FF03::HandshakeSet8B(std::uint8_t first, std::uint8_t second) const
{
    const CommandBlock cdb{0xFF, 0x8B, 0x00, first, second};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// The shortest block of the handshake: 8 bytes, whatever larger length is given.
std::uint32_t CSCSICommander_FF03::HandshakeRead8A(std::uint8_t* buffer, std::uint16_t length) const
{
    return HandshakeBlock(0x8A, kDataIn, buffer, length, 8);
}

// Sends code 89, although 8A and 8B are numbered higher. The order of steps is the caller's to
// keep: each method issues its own command and records no progress.
std::uint32_t CSCSICommander_FF03::HandshakeEnd() const
{
    const CommandBlock cdb{0xFF, 0x89, 0x00};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

// Form 1 is the 128-byte block; forms 2 and 0 take 64 bytes.
std::uint32_t CSCSICommander_FF03::SessionWrite8F128(std::uint8_t p, const std::uint8_t* buffer,
                                                     std::uint32_t length) const
{
    return SessionBlock(0x01, p, buffer, length, 128);
}

std::uint32_t CSCSICommander_FF03::SessionWrite8F64(std::uint8_t p, const std::uint8_t* buffer,
                                                    std::uint32_t length) const
{
    return SessionBlock(0x02, p, buffer, length, 64);
}

// Form 3 has no data block, so it issues its command directly instead of going through
// SessionBlock.
std::uint32_t CSCSICommander_FF03::SessionControl8F(std::uint8_t p) const
{
    const CommandBlock cdb{0xFF, 0x8F, 0x00, 0x03, p};
    return Issue(kAnyTarget, cdb, kNoData, nullptr, 0, kTimeout);
}

std::uint32_t CSCSICommander_FF03::SessionWrite8F00(std::uint8_t p, const std::uint8_t* buffer,
                                                    std::uint32_t length) const
{
    return SessionBlock(0x00, p, buffer, length, 64);
}
