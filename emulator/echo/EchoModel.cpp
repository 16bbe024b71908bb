// The "echo" model, for tests of the emulator's plumbing: every output report comes back
// as an input report, the last feature report set is the one got, strings are answered
// as "echo N", and a knock re-attaches the drive with the product ID it names in the
// bank ("knockProductId").
#include <map>

#include "emulator/Drive.h"
#include "emulator/FirmwareModel.h"
#include "platform/WinError.h"

namespace emulator {
namespace {

class EchoModel final : public FirmwareModel {
public:
    explicit EchoModel(std::uint16_t knockProductId) : knockProductId_(knockProductId) {}

    int OutputReport(Drive& drive, std::span<const std::uint8_t> report) override
    {
        drive.PushInput({report.begin(), report.end()});
        return platform::kErrorSuccess;
    }
    int SetFeature(Drive&, std::span<const std::uint8_t> report) override
    {
        features_[report[0]].assign(report.begin(), report.end());
        return platform::kErrorSuccess;
    }
    int GetFeature(Drive&, std::uint8_t id, std::size_t, std::vector<std::uint8_t>& report) override
    {
        const auto it = features_.find(id);
        if (it == features_.end()) return platform::kErrorGenFailure;
        report = it->second;
        return platform::kErrorSuccess;
    }
    std::optional<std::string> HidString(Drive&, std::uint8_t index) override { return "echo " + std::to_string(index); }
    void Knock(Drive& drive, const std::vector<std::uint8_t>&) override
    {
        if (knockProductId_ == 0) return;
        drive.SetProductId(knockProductId_);
        drive.Reattach();
    }

private:
    const std::uint16_t knockProductId_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> features_;
};

std::unique_ptr<FirmwareModel> CreateEcho(const ModelSetup& setup, std::string*)
{
    const auto knock = setup.config.value("knockProductId", 0u);
    return std::make_unique<EchoModel>(static_cast<std::uint16_t>(knock));
}

VARDEX_EMULATOR_MODEL("echo", CreateEcho);

}  // namespace
}  // namespace emulator
