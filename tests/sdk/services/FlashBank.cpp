/*
 * Builds the JSON description of one emulated flash drive, turning each FlashLun into an entry of
 * the "luns" array and then wrapping that array with the drive's identity, HID report lengths and
 * command set.
 */
#include "tests/sdk/services/FlashBank.h"

#include "tests/crypto/Hex.h"

namespace servicestest {

nlohmann::json FlashDrive(const std::string& serial, const std::string& productId, const std::string& commandSet,
                          const std::vector<FlashLun>& luns, const std::string& signature)
{
    nlohmann::json lunList = nlohmann::json::array();
    for (const FlashLun& l : luns) {
        nlohmann::json lun = {{"type", l.type}, {"removable", true}, {"vendor", "Vardex"},
                              {"model", l.type == "cdrom" ? "CD-ROM" : "Secure Drive"}, {"revision", "1.00"}};
        if (l.type == "cdrom") {
            // substr(2) drops the "0x", so "0x3111" gives cd/vardex-3111.iso; an id shorter than
            // two characters would throw std::out_of_range here.
            lun["image"] = "cd/vardex-" + productId.substr(2) + ".iso";
        } else {
            lun["sectors"] = l.sectors;
        }
        // The key is left out for an empty letter, as inquiryTail is for an empty signature, so
        // neither appears as an empty string.
        if (!l.letter.empty()) lun["letter"] = l.letter;
        if (!signature.empty()) {
            lun["inquiryTail"] = ToHex(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
        }
        lunList.push_back(lun);
    }
    return {{"serial", serial},
            {"productId", productId},
            {"manufacturer", "Orvanta"},
            {"product", "Vardex " + productId},
            {"family", "flash"},
            {"luns", lunList},
            {"hid",
             {{"inputReportLength", 65},
              {"outputReportLength", 65},
              {"featureReportLength", 65},
              {"usagePage", "0x000C"},
              {"usage", "0x0001"}}},
            {"model", {{"commandSet", commandSet}}}};
}

}  // namespace servicestest
