/*
 * Reads a JSON bank file into drive descriptions and checks the values on the way. LoadBank parses
 * the file and calls ReadDrive for each entry, which uses ReadLun, ReadHid, Pipes and the small
 * typed readers; a key left out takes the fallback its caller passes. A failed check ends in
 * Refuse, whose exception LoadBank turns into an error text and an empty result, so a caller gets
 * either the whole bank or nothing.
 */
#include "emulator/Bank.h"

#include <fstream>
#include <set>
#include <stdexcept>

#include "emulator/Hex.h"
#include "emulator/ParseNumber.h"

namespace emulator {
namespace {

using nlohmann::json;

// Being noreturn, it lets callers use a value right after its check, without an else branch.
[[noreturn]] void Refuse(const std::string& why)
{
    throw std::runtime_error(why);
}

// A JSON number, or a text in decimal or with 0x in hex.
std::uint64_t Number(const json& object, const char* key, std::uint64_t max, std::uint64_t fallback)
{
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    std::uint64_t n = 0;
    // The JSON parser stores a non-negative integer as unsigned, so a negative or fractional
    // number falls through to the last branch and is refused.
    if (it->is_number_unsigned()) {
        n = it->get<std::uint64_t>();
    } else if (it->is_string()) {
        const auto parsed = ParseNumber(it->get<std::string>());
        if (!parsed) Refuse(std::string(key) + ": not a number: " + it->get<std::string>());
        n = *parsed;
    } else {
        Refuse(std::string(key) + ": not a number");
    }
    // Callers cast the result to narrower types; this limit is what keeps those casts from cutting
    // bits off. The fallback has returned earlier and is not checked against max.
    if (n > max) Refuse(std::string(key) + ": out of range");
    return n;
}

std::string Text(const json& object, const char* key, const std::string& fallback = "")
{
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_string()) Refuse(std::string(key) + ": not a text");
    return it->get<std::string>();
}

bool Flag(const json& object, const char* key, bool fallback)
{
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) Refuse(std::string(key) + ": not true or false");
    return it->get<bool>();
}

std::vector<std::uint8_t> Hex(const std::string& hex)
{
    auto bytes = ParseHex(hex);
    if (!bytes) Refuse("not hex: " + hex);
    return *bytes;
}

// {"4": "text", "5": {"raw": "0a03..."}}: texts, or descriptors as raw bytes (also malformed ones).
StringTable Strings(const json& object)
{
    StringTable table;
    const auto it = object.find("strings");
    if (it == object.end()) return table;
    if (!it->is_object()) Refuse("strings: not an object");
    for (const auto& [key, value] : it->items()) {
        const auto index = ParseNumber(key);
        if (!index || *index > 255) Refuse("strings: bad index " + key);
        // Cannot lose bits, since indexes above 255 were refused just before.
        const auto i = static_cast<std::uint8_t>(*index);
        if (value.is_string()) {
            table[i] = StringDescriptorOf(value.get<std::string>());
        } else if (value.is_object() && value.contains("raw")) {
            table[i] = Hex(Text(value, "raw"));
        } else {
            Refuse("strings: " + key + " is neither a text nor {\"raw\": hex}");
        }
    }
    return table;
}

BankLun ReadLun(const json& j, unsigned position, const std::filesystem::path& dataDir)
{
    BankLun l;
    const std::string type = Text(j, "type", "disk");
    if (type != "disk" && type != "cdrom") Refuse("lun type must be disk or cdrom: " + type);
    // Settled early, because the default model, the default sector size and the choice between
    // needing an image and needing a sector count depend on it.
    l.scsiType = type == "cdrom" ? 5 : 0;
    l.number = static_cast<unsigned>(Number(j, "lun", 255, position));
    l.removable = Flag(j, "removable", true);
    l.letter = Text(j, "letter");
    if (l.letter.size() > 1) Refuse("letter must be one character: " + l.letter);
    l.vendor = Text(j, "vendor", "Vardex");
    l.model = Text(j, "model", l.scsiType == 5 ? "CD-ROM" : "Secure Drive");
    l.revision = Text(j, "revision", "1.00");
    l.inquiryTail = Hex(Text(j, "inquiryTail"));
    l.sectorSize = static_cast<unsigned>(Number(j, "sectorSize", 4096, l.scsiType == 5 ? 2048 : 512));
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two: 1536 & 1535 is
    // 1024 and is refused. Together with the limits 512 and 4096 that leaves the four sizes named.
    if (l.sectorSize < 512 || (l.sectorSize & (l.sectorSize - 1)) != 0) Refuse("sectorSize must be 512, 1024, 2048 or 4096");
    // With at most 2^40 sectors of at most 2^12 bytes, the size in bytes stays within 2^52 and
    // fits 64 bits.
    l.sectors = Number(j, "sectors", std::uint64_t{1} << 40, 0);
    if (l.scsiType == 5) {
        const std::filesystem::path image = Text(j, "image");
        if (image.empty()) Refuse("a cdrom lun needs an image");
        l.image = image.is_absolute() ? image : dataDir / image;
        // Only the file's existence is checked here; its contents are not read.
        if (!std::filesystem::is_regular_file(l.image)) Refuse("no image file " + l.image.string());
    } else if (l.sectors == 0) {
        Refuse("a disk lun needs sectors");
    }
    return l;
}

BankHid ReadHid(const json& j)
{
    // The struct's own initial values serve as the fallbacks, so an empty "hid" object gives
    // 65-byte input and output reports and no feature report.
    BankHid h;
    h.inputLength = static_cast<unsigned>(Number(j, "inputReportLength", 0xFFFF, h.inputLength));
    h.outputLength = static_cast<unsigned>(Number(j, "outputReportLength", 0xFFFF, h.outputLength));
    h.featureLength = static_cast<unsigned>(Number(j, "featureReportLength", 0xFFFF, h.featureLength));
    h.usagePage = static_cast<std::uint16_t>(Number(j, "usagePage", 0xFFFF, h.usagePage));
    h.usage = static_cast<std::uint16_t>(Number(j, "usage", 0xFFFF, h.usage));
    h.strings = Strings(j);
    return h;
}

// [64, 64]: the pipes' max packet sizes, at most 32 of them, each up to 0xFFFF.
std::vector<std::uint16_t> Pipes(const json& j, std::vector<std::uint16_t> fallback)
{
    const auto it = j.find("pipes");
    // A missing key gives the fallback, but an empty list is accepted and means no pipes.
    if (it == j.end()) return fallback;
    if (!it->is_array() || it->size() > 32) Refuse("pipes: not a list of at most 32 numbers");
    std::vector<std::uint16_t> pipes;
    for (const json& p : *it) {
        if (!p.is_number_unsigned() || p.get<std::uint64_t>() > 0xFFFF) Refuse("pipes: not a list of numbers up to 65535");
        pipes.push_back(static_cast<std::uint16_t>(p.get<std::uint64_t>()));
    }
    return pipes;
}

BankDrive ReadDrive(const json& j, const std::filesystem::path& dataDir)
{
    if (!j.is_object()) Refuse("a drive is not an object");
    BankDrive d;
    d.serial = Text(j, "serial");
    if (d.serial.empty()) Refuse("a drive needs a serial");
    d.vendorId = static_cast<std::uint16_t>(Number(j, "vendorId", 0xFFFF, d.vendorId));
    d.productId = static_cast<std::uint16_t>(Number(j, "productId", 0xFFFF, 0));
    d.manufacturer = Text(j, "manufacturer", "Orvanta");
    d.product = Text(j, "product", "Vardex");
    d.family = Text(j, "family");
    d.driver = Text(j, "driver", d.driver);
    d.plugged = Flag(j, "plugged", true);
    d.strings = Strings(j);
    // try_emplace leaves an entry the bank gave alone, so these four lines must come after
    // Strings. They make sure that indexes 0 to 3 exist. The bytes here are the length 4, the type
    // 3 and the language 0x0409 in little-endian order.
    d.strings.try_emplace(0, std::vector<std::uint8_t>{4, 3, 0x09, 0x04});  // US English
    d.strings.try_emplace(1, StringDescriptorOf(d.manufacturer));
    d.strings.try_emplace(2, StringDescriptorOf(d.product));
    d.strings.try_emplace(3, StringDescriptorOf(d.serial));
    const auto luns = j.find("luns");
    if (luns == j.end() || !luns->is_array() || luns->empty() || luns->size() > 16) Refuse("a drive needs 1 to 16 luns");
    // The size before the push is the new LUN's position, so the third LUN in the list gets number
    // 2 unless it names its own.
    for (const json& l : *luns) d.luns.push_back(ReadLun(l, static_cast<unsigned>(d.luns.size()), dataDir));
    if (const auto hid = j.find("hid"); hid != j.end()) d.hid = ReadHid(*hid);
    d.pipes = Pipes(j, d.pipes);
    // Without the key the model gets an empty object, not a JSON null.
    d.model = j.value("model", json::object());
    return d;
}

}  // namespace

std::vector<std::uint8_t> StringDescriptorOf(const std::string& text)
{
    // The first byte holds the place of the length, which is filled in once the text is there.
    std::vector<std::uint8_t> d{0, 3};
    // The length must fit one byte: 126 characters make 2 + 2 * 126 = 254, while 127 would make
    // 256 and wrap to 0. Longer text is cut off. "AB" becomes 06 03 41 00 42 00.
    for (const char c : text.substr(0, 126)) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    d[0] = static_cast<std::uint8_t>(d.size());
    return d;
}

std::optional<Bank> LoadBank(const std::filesystem::path& file, const std::filesystem::path& dataDir,
                             std::string* error)
{
    try {
        std::ifstream in(file);
        if (!in) Refuse("cannot read");
        const json j = json::parse(in);
        const auto drives = j.find("drives");
        if (drives == j.end() || !drives->is_array()) Refuse("no \"drives\" list");
        Bank bank;
        std::set<std::string> serials;
        for (const json& d : *drives) {
            try {
                bank.drives.push_back(ReadDrive(d, dataDir));
            } catch (const std::exception& e) {
                // The failed drive has not been added yet, so size() + 1 is its position counted
                // from one: a fault in the third entry is reported as "drive 3".
                Refuse("drive " + std::to_string(bank.drives.size() + 1) + ": " + e.what());
            }
            // insert reports false for a serial already seen, and one duplicate refuses the whole
            // bank.
            if (!serials.insert(bank.drives.back().serial).second) Refuse("serial twice: " + bank.drives.back().serial);
        }
        return bank;
    } catch (const std::exception& e) {
        if (error) *error = "bank " + file.string() + ": " + e.what();
        return std::nullopt;
    }
}

}  // namespace emulator
