/*
 * Works out report lengths by running the descriptor item by item against a small state. Run cuts
 * the bytes into items and Item applies each one. Main adds a field's bits to the report selected
 * at that moment, and Layout turns the totals into byte lengths at the end. The first invalid item
 * refuses the whole descriptor, so no partial layout gets out. State builds up across items, so a
 * Parser serves one descriptor.
 */
#include "platform/linux/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform {
namespace {

// Item prefixes with their size bits cleared (HID 1.11, 6.2.2).
enum : std::uint8_t {
    kInput = 0x80,
    kOutput = 0x90,
    kFeature = 0xB0,
    kCollection = 0xA0,
    kEndCollection = 0xC0,
    kUsagePage = 0x04,
    kReportSize = 0x74,
    kReportId = 0x84,
    kReportCount = 0x94,
    kPush = 0xA4,
    kPop = 0xB4,
    kUsage = 0x08,
    kLongItem = 0xFE,
};

constexpr std::size_t kMaxStack = 16;
constexpr unsigned kMaxDepth = 32;
// Windows reports lengths as 16-bit counts, the ID byte included.
constexpr std::uint64_t kMaxReportBits = 0xFFFEull * 8;

// Values that stay in force from item to item until replaced; Push and Pop save and restore them
// together.
struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// A report whose fields add up to no bits is still present and gets length 1, the ID byte alone,
// whereas an absent one gets 0.
struct ReportBits {
    bool present = false;
    std::uint64_t bits = 0;
};

class Parser {
public:
    std::optional<HidReportLayout> Run(std::span<const std::uint8_t> d)
    {
        if (d.empty()) return std::nullopt;
        std::size_t at = 0;
        while (at < d.size()) {
            const std::uint8_t prefix = d[at];
            if (prefix == kLongItem) {
                // Long items (prefix, size, tag, data) carry nothing the layout needs.
                if (at + 3 > d.size()) return std::nullopt;
                // Three leading bytes plus the data: a size byte of 5 moves on by 8.
                at += 3 + static_cast<std::size_t>(d[at + 1]);
                if (at > d.size()) return std::nullopt;
                continue;
            }
            // The two low bits give the size, where 3 stands for four bytes: 0x75 is followed by
            // one byte, 0x27 by four.
            const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
            if (at + 1 + size > d.size()) return std::nullopt;
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{d[at + 1 + i]} << (8 * i);
            if (!Item(static_cast<std::uint8_t>(prefix & 0xFC), value, size)) return std::nullopt;
            at += 1 + size;
        }
        // A collection was left open.
        if (depth_ != 0) return std::nullopt;
        return Layout();
    }

private:
    bool Item(std::uint8_t tag, std::uint32_t value, std::size_t size)
    {
        switch (tag) {
        case kInput: return Main(0);
        case kOutput: return Main(1);
        case kFeature: return Main(2);
        case kCollection: return Collection();
        case kEndCollection:
            if (depth_ == 0) return false;
            --depth_;
            // Usages are local: they apply up to the next main item and then lapse.
            firstUsage_.reset();
            return true;
        case kUsagePage: globals_.usagePage = value; return true;
        case kReportSize: globals_.reportSize = value; return true;
        case kReportCount: globals_.reportCount = value; return true;
        case kReportId:
            // Zero is reserved, and 255 is the last index of the tables in reports_.
            if (value == 0 || value > 255) return false;
            globals_.reportId = value;
            numbered_ = true;
            return true;
        case kPush:
            if (stack_.size() == kMaxStack) return false;
            stack_.push_back(globals_);
            return true;
        case kPop:
            if (stack_.empty()) return false;
            // numbered_ is not among the saved values, so a Pop does not undo it.
            globals_ = stack_.back();
            stack_.pop_back();
            return true;
        // Only the first usage since the last main item is kept, with the page in force at that
        // point: page 0xFF00 and usage 0x01 give 0xFF000001.
        case kUsage:
            // A four-byte usage names its page in the high half.
            if (!firstUsage_) firstUsage_ = size == 4 ? value : (globals_.usagePage << 16) | (value & 0xFFFF);
            return true;
        default: return true;  // other global and local items do not change the layout
        }
    }

    bool Main(int kind)
    {
        // Fields with the same kind and ID add up, even when other reports come between them.
        ReportBits& report = reports_[kind][globals_.reportId];
        report.present = true;
        // The product of two 32-bit values fits 64 bits, and the earlier total is within
        // kMaxReportBits, so the sum cannot wrap.
        report.bits += std::uint64_t{globals_.reportSize} * globals_.reportCount;
        firstUsage_.reset();
        return report.bits <= kMaxReportBits;
    }

    bool Collection()
    {
        if (depth_ == kMaxDepth) return false;
        // A first collection without a usage keeps its page, with usage 0. Later top-level
        // collections change nothing here.
        if (depth_ == 0 && !topLevel_) topLevel_ = firstUsage_.value_or(globals_.usagePage << 16);
        ++depth_;
        firstUsage_.reset();
        return true;
    }

    HidReportLayout Layout() const
    {
        HidReportLayout layout;
        layout.inputLength = Longest(0);
        layout.outputLength = Longest(1);
        layout.featureLength = Longest(2);
        layout.numbered = numbered_;
        layout.usagePage = static_cast<std::uint16_t>(topLevel_.value_or(0) >> 16);
        layout.usage = static_cast<std::uint16_t>(topLevel_.value_or(0) & 0xFFFF);
        return layout;
    }

    unsigned Longest(int kind) const
    {
        unsigned longest = 0;
        for (const ReportBits& report : reports_[kind]) {
            // Rounds up to whole bytes and adds the ID byte: 504 bits give 64, 12 bits give 3.
            if (report.present) longest = std::max(longest, static_cast<unsigned>((report.bits + 7) / 8 + 1));
        }
        return longest;
    }

    Globals globals_;
    std::vector<Globals> stack_;
    std::optional<std::uint32_t> firstUsage_;
    std::optional<std::uint32_t> topLevel_;
    unsigned depth_ = 0;
    bool numbered_ = false;
    // Indexed by kind (0 input, 1 output, 2 feature), then by report ID, which stays 0 in a
    // descriptor without IDs.
    std::array<std::array<ReportBits, 256>, 3> reports_{};
};

}  // namespace

std::optional<HidReportLayout> ParseHidReportDescriptor(std::span<const std::uint8_t> descriptor)
{
    return Parser().Run(descriptor);
}

bool IsUsableHidLayout(const HidReportLayout& layout)
{
    return layout.inputLength >= 2 && layout.outputLength >= 2 && layout.featureLength != 1;
}

}  // namespace platform
