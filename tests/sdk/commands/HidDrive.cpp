/*
 * Plays a drive's end of the HID exchange by hooking the three callbacks of a fake node. An output
 * report is taken as a header while no data out is owed; the header sets how many bytes must come
 * in or go out, and later callbacks count them down. Replies are queued on the node's input in the
 * order a host reads them, the closing status last. The callbacks keep a pointer to the HidDrive,
 * so it must stay where it was built for as long as the node may call them.
 */
#include "tests/sdk/commands/HidDrive.h"

#include <algorithm>

namespace commandstest {
namespace {

std::uint32_t LE32(const Report& r, std::size_t at)
{
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

}  // namespace

HidDrive::HidDrive(FakeHidNode& node) : feature_(node.caps.usagePage == 0x0C && node.caps.usage == 0x13)
{
    node.onWrite = [this](FakeHidNode& n, const Report& r) { OnWrite(n, r); };
    node.onSetFeature = [this](FakeHidNode& n, const Report& r) { OnData(n, r.data() + 1, r.size() - 1); };
    node.onGetFeature = [this](FakeHidNode& n, std::span<std::uint8_t> report) {
        std::fill(report.begin() + 1, report.end(), 0);
        const std::size_t take = std::min(report.size() - 1, featureIn_ - featureAt_);
        std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(featureAt_), take, report.begin() + 1);
        featureAt_ += take;
        if (featureAt_ == featureIn_) PushStatus(n, false);
        return 0;
    };
}

void HidDrive::OnWrite(FakeHidNode& node, const Report& report)
{
    if (expectOut_ == 0) return OnHeader(node, report);
    OnData(node, report.data() + 1, report.size() - 1);
}

void HidDrive::OnData(FakeHidNode& node, const std::uint8_t* payload, std::size_t n)
{
    const std::size_t take = std::min(n, expectOut_);
    received.insert(received.end(), payload, payload + take);
    expectOut_ -= take;
    if (expectOut_ == 0) PushStatus(node, false);
}

void HidDrive::OnHeader(FakeHidNode& node, const Report& header)
{
    headers.push_back(header);
    const std::uint32_t length = LE32(header, 3);
    const bool in = header[15] == 1;
    featureAt_ = 0;
    if (feature_) {
        // On the feature channel a header gets a status at once; byte 2 tells whether data follow,
        // so a length of 0 ends the command here.
        PushStatus(node, length != 0);
        (in ? featureIn_ : expectOut_) = length;
        return;
    }
    if (length == 0) return PushStatus(node, false);
    if (!in) {
        expectOut_ = length;
        return;
    }
    PushDataIn(node, length);
    PushStatus(node, false);
}

// Reports of up to one payload each from answer[from, to); bytes past answer are 0.
static void PushReports(FakeHidNode& node, const Report& answer, std::size_t from, std::size_t to)
{
    const std::size_t payload = node.caps.inputReportLength - 1;
    for (std::size_t at = from; at < to; at += payload) {
        Report r(node.caps.inputReportLength, 0);
        for (std::size_t i = 0; i < payload && at + i < to; ++i) r[1 + i] = at + i < answer.size() ? answer[at + i] : 0;
        node.input.push_back(r);
    }
}

void HidDrive::PushDataIn(FakeHidNode& node, std::uint32_t length)
{
    if (!sectorLayout) return PushReports(node, answer, 0, length);
    // A started sector is sent whole: length 1 at 65-byte reports gives 512 / 64 = 8 reports, and
    // the host has to drop the padding.
    for (std::size_t sector = 0; sector * 512 < length; ++sector) PushReports(node, answer, sector * 512, sector * 512 + 512);
}

void HidDrive::PushStatus(FakeHidNode& node, bool dataFollows)
{
    if (silent) return;
    Report status(node.caps.inputReportLength, 0);
    status[2] = dataFollows ? 1 : 0;
    status[7] = failure;
    node.input.push_back(status);
}

}  // namespace commandstest
