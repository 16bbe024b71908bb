/*
 * Builds the scenario from the JSON file the environment names. FromEnvironment starts with the
 * defaults in Scenario and replaces those whose key is present, so a file need only hold what
 * differs; ParseHiddenArea does the same for the nested object. A file that cannot be opened, is
 * not valid JSON or holds a value of the wrong type throws.
 */
#include "tests/support/testwrapper/Scenario.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace testwrapper {
namespace {

HiddenAreaOptions ParseHiddenArea(const nlohmann::json& j)
{
    HiddenAreaOptions h;
    // The object's presence alone enables the area, so "hiddenArea": {} gives an in-memory store
    // without a fault.
    h.enabled = true;
    h.file = j.value("file", h.file);
    h.faultAt = j.value("faultAt", h.faultAt);
    const std::string fault = j.value("fault", std::string("fail"));
    if (fault == "fail") {
        h.fault = HiddenAreaOptions::Fault::kFail;
    } else if (fault == "tear") {
        h.fault = HiddenAreaOptions::Fault::kTear;
    } else if (fault == "drop") {
        h.fault = HiddenAreaOptions::Fault::kDrop;
    } else {
        throw std::runtime_error("unknown hidden-area fault " + fault);
    }
    h.factoryLocked = j.value("factoryLocked", h.factoryLocked);
    return h;
}

}  // namespace

Scenario Scenario::FromEnvironment()
{
    Scenario s;
    const char* file = std::getenv(kVariable);
    if (file == nullptr || *file == '\0') return s;
    std::ifstream in(file);
    if (!in) throw std::runtime_error(std::string("cannot read scenario ") + file);
    const nlohmann::json j = nlohmann::json::parse(in);
    s.controllerType = j.value("controllerType", s.controllerType);
    s.vendorId = j.value("vendorId", s.vendorId);
    s.productId = j.value("productId", s.productId);
    s.serial = j.value("serial", s.serial);
    if (j.contains("serialBytes")) {
        // Overrides "serial" when both are present. A lone byte such as 233 is not valid UTF-8,
        // which JSON text has to be.
        const auto bytes = j.at("serialBytes").get<std::vector<unsigned char>>();
        s.serial.assign(bytes.begin(), bytes.end());
    }
    s.vendor = j.value("vendor", s.vendor);
    s.product = j.value("product", s.product);
    s.firmware = j.value("firmware", s.firmware);
    s.devices = j.value("devices", s.devices);
    s.failures = j.value("fail", s.failures);
    s.nullStatus = j.value("nullStatus", s.nullStatus);
    s.nullList = j.value("nullList", s.nullList);
    s.createFails = j.value("createFails", s.createFails);
    s.recordFile = j.value("record", s.recordFile);
    if (j.contains("hiddenArea")) s.hiddenArea = ParseHiddenArea(j.at("hiddenArea"));
    return s;
}

}  // namespace testwrapper
