/*
 * Sends vendor SCSI commands to an adapter's CD volume and folds each outcome into a small result
 * code. A caller opens a slot for a target, then passes that slot to the write switch and the
 * block writes, which look the target up again on each call; the inquiry takes the target
 * directly. Everything goes through Request, which also records operating system errors in the
 * shared lastError_. Block writes reuse the member buffer request_ without a lock, so they must
 * not overlap on one object.
 */
#include "families/disk/VcdPassThrough.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace disk {
namespace {

constexpr unsigned kInquiryLength = 128;
constexpr unsigned kInquiryMinimum = 116;
constexpr unsigned kSwitchReplyLength = 32;
constexpr char kAdapterSignature[] = "eSATA-AAPT";  // with its terminating zero

std::uint16_t NextInquiryTag()
{
    static std::atomic<std::uint16_t> tag{0x1357};
    return tag.fetch_add(1);
}

void PutBe(std::uint8_t* at, std::uint32_t v, int bytes)
{
    // Most significant byte first: 0x0102 in 2 bytes is stored as 01 02.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

}  // namespace

VcdPassThrough::VcdPassThrough(platform::ScsiPassThrough& scsi, platform::AccessRights& access, VolumeTable& table,
                               LastError& lastError)
    : scsi_(scsi), access_(access), table_(table), lastError_(lastError)
{
}

int VcdPassThrough::VolumeTableOpen(const std::string& target)
{
    return table_.Open([&]() -> std::optional<std::string> {
        // Runs under the table's lock, and only if a slot is free; a refusal leaves that slot free
        // and makes Open return ORV_ERROR.
        if (!access_.MaySendVendorCommands(target)) return std::nullopt;
        return target;
    });
}

void VcdPassThrough::VolumeTableClose(int slot)
{
    table_.Close(slot);
}

int VcdPassThrough::Request(const std::string& target, std::span<const std::uint8_t> cdb,
                            platform::DataDirection direction, std::span<std::uint8_t> buffer, std::size_t* transferred)
{
    const platform::ScsiResult r = scsi_.Execute(target, cdb, direction, buffer, kTimeout);
    if (transferred) *transferred = r.transferred;
    // Set only for an operating system error: a device that refuses with a SCSI status leaves the
    // earlier value in place.
    if (r.osError != 0) lastError_.Set(r.osError);
    return r.osError == 0 && r.scsiStatus == 0 ? 0 : 1;
}

int VcdPassThrough::IdentifyVolumeHandle(const std::string& target, unsigned* length, std::uint8_t* buffer)
{
    const std::uint16_t tag = NextInquiryTag();
    // The tag's two bytes, each with its top bit set, mark this inquiry: 0x1357 gives index 0xD7
    // and value 0x93.
    std::uint8_t index = static_cast<std::uint8_t>((tag & 0xFF) | 0x80);
    const std::uint8_t value = static_cast<std::uint8_t>(((tag >> 8) & 0xFF) | 0x80);
    // Keeps the two different: tag 0x1393 would give 0x93 twice. Value is at least 0x80, so 0
    // cannot match it.
    if (index == value) index = 0;
    const std::array<std::uint8_t, 10> cdb = {0xE5, 0x00, 0x00, index, value, 0x00, 0x00, 0x00, kInquiryLength, 0x00};
    std::array<std::uint8_t, kInquiryLength> data{};
    std::size_t got = 0;
    if (Request(target, cdb, platform::DataDirection::kIn, data, &got) != 0) return 1;
    const unsigned size = data[14] | (data[15] << 8);
    // The answer must be long enough, carry the signature with its zero byte, and echo this
    // inquiry's index and value, so a reply to another tag is refused.
    const bool valid = got >= kInquiryMinimum && got <= data.size() &&
                       std::memcmp(data.data(), kAdapterSignature, sizeof kAdapterSignature) == 0 &&
                       data[12] == index && data[13] == value && size >= 100 && size <= 4096;
    if (!valid) return 1;
    *length = std::min(*length, static_cast<unsigned>(got));
    std::memcpy(buffer, data.data(), *length);
    return 0;
}

bool VcdPassThrough::IsAdapterVolume(const std::string& target)
{
    std::array<std::uint8_t, kInquiryMinimum> answer{};
    unsigned length = kInquiryMinimum;
    return IdentifyVolumeHandle(target, &length, answer.data()) == 0 && answer[0] != 0;
}

int VcdPassThrough::VcdWriteEnable(int slot, bool enable)
{
    const auto target = table_.Get(slot);
    if (!target) return ORV_INVALID_ARG;
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = 0xE8;
    // The flag is inverted on the wire: 0 enables writing and 1 disables it. The reply is read but
    // not examined.
    cdb[1] = enable ? 0x00 : 0x01;
    std::array<std::uint8_t, kSwitchReplyLength> reply{};
    return Request(*target, cdb, platform::DataDirection::kIn, reply);
}

int VcdPassThrough::VcdWriteBlocks(std::span<const std::uint8_t> data, int slot, unsigned block, unsigned count)
{
    const auto target = table_.Get(slot);
    if (!target) return ORV_INVALID_ARG;
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = 0xDD;
    cdb[1] = 0x02;
    PutBe(&cdb[2], block, 4);
    PutBe(&cdb[7], count, 2);
    request_.resize(static_cast<std::size_t>(count) * kBlockSize);
    // Data beyond count blocks is ignored. With 5000 bytes for 2 blocks, 5000 are copied and the
    // other 3192 of the 8192 are zeroed below.
    const std::size_t given = std::min(data.size(), request_.size());
    std::copy_n(data.begin(), given, request_.begin());
    // The buffer still holds the previous request's bytes, which would otherwise be written to the
    // volume as padding.
    std::fill(request_.begin() + static_cast<std::ptrdiff_t>(given), request_.end(), 0);
    return Request(*target, cdb, platform::DataDirection::kOut, request_);
}

int VcdPassThrough::VcdWriteRun(int slot, unsigned firstBlock, unsigned count, std::span<const std::uint8_t> data)
{
    if (data.empty() || count == 0) return ORV_INVALID_ARG;
    // Both values are tested alone first so that their unsigned sum cannot wrap. Block 179198 with
    // count 1 passes; 179199 with count 1 reaches the limit and is refused.
    if (firstBlock >= kBlockLimit || count >= kBlockLimit || firstBlock + count >= kBlockLimit) {
        return ORV_INSUFFICIENT_SPACE;
    }
    for (unsigned done = 0; done < count; done += kBlocksPerRequest) {
        // A run of 30 blocks goes out as 12, 12 and 6.
        const unsigned n = std::min(kBlocksPerRequest, count - done);
        // Capped at the end of the data, since subspan must not start beyond it; blocks past that
        // point are written as zeros.
        const std::size_t at = std::min(data.size(), static_cast<std::size_t>(done) * kBlockSize);
        const int result = VcdWriteBlocks(data.subspan(at), slot, firstBlock + done, n);
        // The first failure ends the run, and blocks sent by earlier requests are not rolled back.
        if (result != 0 || done + n == count) return result;
    }
    return 0;
}

}  // namespace disk
