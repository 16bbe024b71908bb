#include "emulator/flash/HidLink.h"

#include <algorithm>

#include "emulator/flash/MaskedCdb.h"
#include "platform/WinError.h"

namespace emulator::flash {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMaxLength = std::size_t{64} << 20;
constexpr std::size_t kMaxReports = 1u << 16;  // at most the filler reports of a refused read

std::size_t Ceil(std::size_t n, std::size_t d)
{
    return (n + d - 1) / d;
}

const char* DirectionName(Direction d)
{
    return d == Direction::kIn ? "in" : d == Direction::kOut ? "out" : "none";
}

}  // namespace

HidChannel ChannelOf(std::uint16_t usagePage, std::uint16_t usage)
{
    if (usagePage == 0x0C && usage == 0x13) return HidChannel::kFeature;
    if (usagePage == 0x0C && usage == 0x01) return HidChannel::kStreams;
    return HidChannel::kPlain;
}

Bytes HidLink::Status(const Outcome& outcome, bool dataFollows) const
{
    Bytes report(std::max<std::size_t>(lengths_.input, 8), 0);
    report[2] = dataFollows ? 1 : 0;
    report[7] = outcome.Ok() ? 0 : outcome.key != 0 ? outcome.key : 1;
    return report;
}

std::optional<Cdb> HidLink::CommandOf(std::span<const std::uint8_t> report) const
{
    const bool takesData = pending_ && pending_->reports > 0 && channel_ != HidChannel::kFeature &&
                           pending_->command.direction == Direction::kOut;
    if (takesData) return std::nullopt;
    const auto header = ParseHidHeader(report);
    if (!header) return std::nullopt;
    return header->cdb;
}

std::string HidLink::Describe(std::span<const std::uint8_t> report) const
{
    if (CommandOf(report)) {
        const HidHeader h = *ParseHidHeader(report);
        const Direction d = h.length == 0 ? Direction::kNone : h.direction == 1 ? Direction::kIn : Direction::kOut;
        return std::string(TagName(h.tag)) + " " + MaskedCdb(h.cdb) + " " + DirectionName(d) + " " +
               std::to_string(h.length) + " x" + std::to_string(h.reports);
    }
    return pending_ ? "data" : "report";
}

std::vector<Bytes> HidLink::Output(std::span<const std::uint8_t> report, const Fault* fault, const HidFirmware& firmware)
{
    if (pending_ && pending_->reports > 0 && channel_ != HidChannel::kFeature &&
        pending_->command.direction == Direction::kOut) {
        Pending& p = *pending_;
        const auto payload = report.subspan(std::min<std::size_t>(1, report.size()));
        if (!p.refusal) {  // a refused command's data are dropped as they come
            p.data.insert(p.data.end(), payload.begin(), payload.begin() + std::min(payload.size(), p.payload));
        }
        if (--p.reports > 0) return {};
        const Outcome o = Finish(p, firmware);
        pending_.reset();
        return {Status(o, false)};
    }
    pending_.reset();  // a new header ends whatever was under way
    const auto header = ParseHidHeader(report);
    if (!header) return {Status(InvalidField(), false)};
    return Open(*header, fault, firmware);
}

std::vector<Bytes> HidLink::Open(const HidHeader& header, const Fault* fault, const HidFirmware& firmware)
{
    Pending p;
    Command& c = p.command;
    c.cdb = header.cdb;
    c.overHid = true;
    c.length = header.length;
    c.direction = header.length == 0 ? Direction::kNone : header.direction == 1 ? Direction::kIn : Direction::kOut;
    if (fault) p.fault = *fault;

    const bool feature = channel_ == HidChannel::kFeature;
    const std::size_t in = lengths_.input > 1 ? lengths_.input - 1 : 0;
    const std::size_t out = (feature ? lengths_.feature : lengths_.output);
    p.payload = c.direction == Direction::kIn && !feature ? in : out > 1 ? out - 1 : 0;
    bool stream = false;
    // A "PMAP" header carries only the F3 group ("TORM" implies the FF group).
    bool framed = header.tag == tag_ && (header.tag == HidTag::kTorm || header.cdb[0] == 0xF3) &&
                  header.direction <= 1 && header.length <= kMaxLength && p.payload > 0;
    if (framed && c.direction == Direction::kNone) {
        framed = header.reports == 0;
    } else if (framed && c.direction == Direction::kIn && !feature) {
        const std::size_t streamed = Ceil(c.length, kSector) * Ceil(kSector, p.payload);
        stream = channel_ == HidChannel::kStreams && header.reports == streamed && header.reports != Ceil(c.length, p.payload);
        framed = stream || header.reports == Ceil(c.length, p.payload);
    } else if (framed) {
        // Out, or in on the feature channel; a sector stream out announces no count.
        const bool streamOut = channel_ == HidChannel::kStreams && c.direction == Direction::kOut && header.reports == 0;
        framed = streamOut || header.reports == Ceil(c.length, p.payload);
    }
    // Data reports still to come: as the header announced them, or a stream's.
    p.reports = header.reports == 0 && p.payload > 0 ? Ceil(c.length, p.payload) : header.reports;
    if (!framed) p.refusal = InvalidField();

    pending_ = std::move(p);
    Pending& q = *pending_;
    q.command.fault = q.fault ? &*q.fault : nullptr;
    if (!q.refusal) q.refusal = firmware.admit(q.command);

    if (q.command.direction == Direction::kOut) {
        if (feature && q.refusal) {  // refused early: no data phase
            const Bytes status = Status(*q.refusal, false);
            pending_.reset();
            return {status};
        }
        if (q.reports == 0) {  // nothing the firmware can wait for
            const Bytes status = Status(q.refusal.value_or(InvalidField()), false);
            pending_.reset();
            return {status};
        }
        return feature ? std::vector<Bytes>{Status(Outcome::Done(), true)} : std::vector<Bytes>{};
    }
    if (q.command.direction == Direction::kIn) return DataIn(q, firmware, stream);
    const Outcome o = q.refusal ? *q.refusal : firmware.complete(q.command);
    pending_.reset();
    return {Status(o, false)};
}

std::vector<Bytes> HidLink::DataIn(Pending& p, const HidFirmware& firmware, bool stream)
{
    const Outcome o = p.refusal ? *p.refusal : firmware.complete(p.command);
    std::vector<Bytes> queued;
    if (channel_ == HidChannel::kFeature) {
        if (!o.Ok()) {
            pending_.reset();
            return {Status(o, false)};
        }
        p.data = o.data;
        p.data.resize(p.command.length, 0);
        queued.push_back(Status(o, true));  // the reports are fetched as features
        return queued;
    }
    const std::size_t inLength = lengths_.input;
    const std::size_t reports = o.Ok() ? p.reports : std::min(p.reports, kMaxReports);
    Bytes data = o.Ok() ? o.data : Bytes{};
    // A refused read's reports are zero filler; only an admitted header (its length within
    // bounds) or a stream's sectors size the data by the length the header claims.
    if (o.Ok() || stream) data.resize(p.command.length, 0);
    const auto put = [&](std::size_t from, std::size_t n) {
        Bytes r(inLength, 0);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n, r.begin() + 1);
        queued.push_back(std::move(r));
    };
    if (stream) {
        const std::size_t perSector = Ceil(kSector, p.payload);
        for (std::size_t sector = 0; sector * kSector < data.size(); ++sector) {
            const std::size_t end = std::min(data.size(), (sector + 1) * kSector);
            for (std::size_t i = 0; i < perSector; ++i) {
                const std::size_t from = std::min(end, sector * kSector + i * p.payload);
                put(from, std::min(p.payload, end - from));
            }
        }
    } else {
        for (std::size_t i = 0; i < reports; ++i) {
            const std::size_t from = std::min(data.size(), i * p.payload);
            put(from, std::min(p.payload, data.size() - from));
        }
    }
    queued.push_back(Status(o, false));
    pending_.reset();
    return queued;
}

Outcome HidLink::Finish(Pending& p, const HidFirmware& firmware)
{
    if (p.refusal) return *p.refusal;
    p.data.resize(p.command.length, 0);
    p.command.dataOut = p.data;
    return firmware.complete(p.command);
}

int HidLink::SetFeature(std::span<const std::uint8_t> report, const HidFirmware& firmware, std::vector<Bytes>& queued)
{
    if (!pending_ || channel_ != HidChannel::kFeature || pending_->command.direction != Direction::kOut) {
        return platform::kErrorGenFailure;
    }
    Pending& p = *pending_;
    const auto payload = report.subspan(std::min<std::size_t>(1, report.size()));
    p.data.insert(p.data.end(), payload.begin(), payload.begin() + std::min(payload.size(), p.payload));
    if (--p.reports > 0) return platform::kErrorSuccess;
    queued.push_back(Status(Finish(p, firmware), false));
    pending_.reset();
    return platform::kErrorSuccess;
}

int HidLink::GetFeature(std::uint8_t id, Bytes& report, std::vector<Bytes>& queued)
{
    if (!pending_ || channel_ != HidChannel::kFeature || pending_->command.direction != Direction::kIn ||
        pending_->reports == 0) {
        return platform::kErrorGenFailure;
    }
    Pending& p = *pending_;
    report.assign(lengths_.feature, 0);
    report[0] = id;
    const std::size_t from = std::min(p.data.size(), p.sent);
    const std::size_t n = std::min(p.payload, p.data.size() - from);
    std::copy_n(p.data.begin() + static_cast<std::ptrdiff_t>(from), n, report.begin() + 1);
    p.sent += n;
    if (--p.reports == 0) {
        queued.push_back(Status(Outcome::Done(), false));
        pending_.reset();
    }
    return platform::kErrorSuccess;
}

}  // namespace emulator::flash
