// A drive's hidden area as the settings library reads its store at Initialize: two
// copies of the store format, whatever a drive (or whoever wrote to it) left there.
// What loads is read out as the exports hand values over, and must survive being
// written back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "hiddenapi/HiddenStore.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "hiddenapi/PropertyValue.h"

namespace {

using fuzz::Require;
using hiddenapi::PropertyMap;
using hiddenapi::PropertyType;

// A hidden area held in memory, in units of the family's geometry.
class PlayedArea final : public IHiddenStograge {
public:
    PlayedArea(hiddenapi::StoreGeometry geometry, std::span<const std::uint8_t> bytes)
        : unit_(geometry.unitSize), bytes_(2 * geometry.CopyBytes(), 0)
    {
        std::copy_n(bytes.begin(), std::min(bytes.size(), bytes_.size()), bytes_.begin());
    }

    IDWStatusPtr WriteHidden(const unsigned char* data, unsigned int count, unsigned int first) noexcept override
    {
        std::copy_n(data, Span(count, first), bytes_.begin() + first * unit_);
        return IDWStatusPtr();
    }
    IDWStatusPtr ReadHidden(unsigned char* buffer, unsigned int count, unsigned int first) noexcept override
    {
        std::copy_n(bytes_.begin() + first * unit_, Span(count, first), buffer);
        return IDWStatusPtr();
    }
    IDWStatusPtr SetHiddenPassword(unsigned int, unsigned int, bool) noexcept override { return IDWStatusPtr(); }
    IDWStatusPtr CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept override { return IDWStatusPtr(); }

private:
    std::size_t Span(unsigned int count, unsigned int first) const
    {
        Require((std::size_t{first} + count) * unit_ <= bytes_.size(), "the store stays inside its area");
        return std::size_t{count} * unit_;
    }

    std::size_t unit_;
    std::vector<std::uint8_t> bytes_;
};

// Each value read out as its getter does, into the buffers the program passes.
void ReadOut(const PropertyMap& properties)
{
    for (const auto& [id, property] : properties) {
        const platform::SecureBytes& v = property.value;
        switch (property.type) {
        case PropertyType::kBool:
            Require(v.size() == 1 && v[0] <= 1, "a bool is one byte, 0 or 1");
            hiddenapi::BoolValue(v);
            break;
        case PropertyType::kInt:
            Require(v.size() == 4, "an int is four bytes");
            hiddenapi::IntValue(v);
            break;
        case PropertyType::kBig: {
            Require(v.size() == 8, "a big value is eight bytes");
            wchar_t text[32];
            int size = sizeof text;
            Require(hiddenapi::CopyBigAsText(v, &size, text) == 0, "a big value's text fits 32 units");
            break;
        }
        case PropertyType::kString: {
            Require(v.size() % 4 == 0, "a text is whole 32-bit units");
            wchar_t text[256];
            int size = sizeof text;
            const int result = hiddenapi::CopyText(v, &size, text);
            Require(result == 0 || result == HIDDENAPI_E_BUFFER_TOO_SMALL, "a text is copied or its size given");
            break;
        }
        case PropertyType::kBinary: {
            unsigned char bytes[1024];
            unsigned int length = sizeof bytes;
            const int result = hiddenapi::CopyBinary(v, &length, bytes);
            Require(result == 0 || result == HIDDENAPI_E_BUFFER_TOO_SMALL, "bytes are copied or their count given");
            break;
        }
        default: Require(false, "every stored property has a known type");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    constexpr int kFamilies[] = {3, 6, 11};  // the disk geometry, and the flash ones with and without the factory lock
    const auto geometry = hiddenapi::GeometryFor(kFamilies[input.Byte() % std::size(kFamilies)]);
    PlayedArea area(*geometry, input.Rest());
    hiddenapi::HiddenStore store(area, *geometry);

    PropertyMap loaded;
    const int result = store.Load(&loaded);
    Require(result == 0 || result == HIDDENAPI_E_STORE_CORRUPT, "a readable area loads or is corrupt");
    if (result != 0) return 0;
    ReadOut(loaded);

    Require(store.Fits(loaded) && store.Write(loaded) == 0, "a loaded store can be written back");
    hiddenapi::HiddenStore reopened(area, *geometry);
    PropertyMap again;
    Require(reopened.Load(&again) == 0 && again == loaded, "what was written back loads the same");
    return 0;
}
