#include "emulator/flash/services/ServicesStateReport.h"

#include <map>
#include <set>

#include "emulator/DriveState.h"

namespace emulator::flash {
namespace {

const char* RightsOf(std::uint8_t user)
{
    if (user == kMaster) return "master";
    if (user == kUser) return "user";
    return "admin";
}

int Rank(const std::string& rights)
{
    return rights == "none" ? 0 : rights == "user" ? 1 : 2;
}

}  // namespace

void ReportU32State(U32Domains& domains, FlashFirmware& f, Drive& drive, nlohmann::json& state)
{
    std::set<std::uint8_t> shown = {kHiddenDomain};
    for (std::size_t d = 0; d < drive.LunCount(); ++d) shown.insert(static_cast<std::uint8_t>(d));
    for (const auto& [d, kept] : domains.Store().state.domains) shown.insert(d);
    for (const std::uint8_t d : shown) {
        const std::string name = "domain " + std::to_string(d);
        const auto kept = domains.Store().state.domains.find(d);
        U32Domain factory;
        factory.masterDisk = factory.masterPersonal = domains.FactoryDigest();
        const U32Domain& domain = kept != domains.Store().state.domains.end() ? kept->second : factory;
        state["areas"][name] = {{"open", false}, {"rights", "none"}};
        state["passwords"][name + " master disk"] = Fingerprint(domain.masterDisk);
        state["passwords"][name + " master personal"] = Fingerprint(domain.masterPersonal);
        state["passwords"][name + " user disk"] = domain.user ? nlohmann::json(Fingerprint(domain.user->disk)) : nlohmann::json();
        state["passwords"][name + " user personal"] =
            domain.user ? nlohmann::json(Fingerprint(domain.user->personal)) : nlohmann::json();
        state["attempts"][name] = domain.failed;
        state["writeProtect"][name] = domains.Protected(d);
    }
    state["model"]["sessions"] = nlohmann::json::array();
    for (unsigned slot = 0; slot < SecureChannel::kSlots; ++slot) {
        const SessionSlot* s = f.Secure().Slot(slot);
        if (s == nullptr) continue;
        state["model"]["sessions"].push_back({{"slot", slot}, {"domain", s->domain}, {"user", s->user}});
        const auto login = domains.LoginOf(f.Secure(), slot);
        if (!login) continue;
        auto& area = state["areas"]["domain " + std::to_string(s->domain)];
        area["open"] = true;
        if (Rank(RightsOf(login->user)) > Rank(area["rights"].get<std::string>())) area["rights"] = RightsOf(login->user);
    }
}

void ReportFf03State(const Ff03Locks& locks, const ServiceStore& store, FlashFirmware& f, Drive& drive,
                     nlohmann::json& state)
{
    std::map<std::uint8_t, Ff03Partition> shown = {{0xFF, {}}};
    for (std::size_t lun = 0; lun < drive.LunCount(); ++lun) {
        if (drive.LunConfig(lun).scsiType != 5) shown[static_cast<std::uint8_t>(lun)] = {};
    }
    for (const auto& [p, partition] : store.state.partitions) shown[p] = partition;
    for (const auto& [p, partition] : shown) {
        const std::string name = PartitionName(p);
        const bool in = f.LoggedIn().count(p) != 0;
        state["areas"][name] = {{"open", !partition.password || in}, {"rights", in ? "user" : "none"}};
        state["passwords"][name] = partition.password ? nlohmann::json(Fingerprint(*partition.password)) : nlohmann::json();
        state["attempts"][name] = partition.failed;
    }
    state["areas"]["domain 0"] = {{"open", locks.Authenticated()}, {"rights", "none"}};
    state["areas"]["cdrom"] = {{"open", !store.state.cdLock || locks.CdUnlocked()}, {"rights", "none"}};
    state["model"]["cdLocked"] = store.state.cdLock.has_value();
}

}  // namespace emulator::flash
