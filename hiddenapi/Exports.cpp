// The 18 exported functions: argument checks and conversions around the one instance.
// Nothing thrown inside gets past them.
#include "hiddenapi/HiddenApi.h"
#include "hiddenapi/OrvHiddenApi.h"
#include "hiddenapi/PropertyValue.h"

namespace {

using hiddenapi::HiddenApi;
using hiddenapi::PropertyType;
using platform::SecureBytes;

// Runs the body and passes its result on; whatever it throws becomes HIDDENAPI_E_INTERNAL. The
// callers use a C interface, which has no way to receive an exception, so each export does its
// work inside the body.
template <class Body>
int Guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return HIDDENAPI_E_INTERNAL;
    }
}

// Called only from within Guarded bodies, so a throw while the instance is being fetched is caught
// as well.
HiddenApi& Api()
{
    return HiddenApi::Instance();
}

// Reads the property as this type and hands its value to out.
template <class Out>
int GetAs(int property, PropertyType type, Out&& out)
{
    // The value lives only until this call returns, so out has to copy what it needs. out is not
    // run when Get fails, which leaves the caller's buffer as it was, and out's own result becomes
    // the export's result.
    SecureBytes value;
    const int result = Api().Get(property, type, &value);
    return result != 0 ? result : out(value);
}

// A bool, int or big property into *out.
template <class T>
int GetNumber(int property, PropertyType type, T* out, T (*convert)(const SecureBytes&))
{
    // Tested before the property is read, so a null pointer costs no Get. T is deduced from both
    // out and convert, so a converter of another type does not compile.
    if (out == nullptr) return HIDDENAPI_E_BAD_ARGUMENT;
    return GetAs(property, type, [&](const SecureBytes& value) {
        *out = convert(value);
        return 0;
    });
}

}  // namespace

extern "C" {

int Initialize(IDeviceWrapper* wrapper)
{
    return Guarded([&] { return Api().Initialize(wrapper); });
}

int InitHiddenArea()
{
    return Guarded([] { return Api().InitHiddenArea(); });
}

void ReleaseHidenApi()
{
    // Guarded needs a body that returns an int, hence the 0. The export returns nothing, so a
    // failure inside Release is not reported to the caller.
    Guarded([] {
        Api().Release();
        return 0;
    });
}

int SetBoolProperty(int property, bool value)
{
    return Guarded([&] { return Api().Set(property, hiddenapi::BoolProperty(value)); });
}

int GetBoolProperty(int property, bool* value)
{
    return Guarded([&] { return GetNumber(property, PropertyType::kBool, value, hiddenapi::BoolValue); });
}

int SetIntProperty(int property, int value)
{
    return Guarded([&] { return Api().Set(property, hiddenapi::IntProperty(value)); });
}

int GetIntProperty(int property, int* value)
{
    return Guarded([&] { return GetNumber(property, PropertyType::kInt, value, hiddenapi::IntValue); });
}

int SetStringProperty(int property, const wchar_t* value)
{
    return Guarded([&]() -> int {
        // Only null is refused here; an empty string goes on to StringProperty.
        if (value == nullptr) return HIDDENAPI_E_BAD_ARGUMENT;
        return Api().Set(property, hiddenapi::StringProperty(value));
    });
}

int GetStringProperty(int property, int* size, wchar_t* buffer)
{
    return Guarded([&]() -> int {
        // size is signed, so a negative value is refused before CopyText sees it; 0 is let
        // through. buffer is passed on without a test here.
        if (size == nullptr || *size < 0) return HIDDENAPI_E_BAD_ARGUMENT;
        return GetAs(property, PropertyType::kString,
                     [&](const SecureBytes& v) { return hiddenapi::CopyText(v, size, buffer); });
    });
}

int SetBinaryProperty(int property, unsigned int length, const unsigned char* buffer)
{
    return Guarded([&]() -> int {
        // A null buffer is accepted together with length 0, so an empty value needs no buffer.
        if (buffer == nullptr && length != 0) return HIDDENAPI_E_BAD_ARGUMENT;
        return Api().Set(property, hiddenapi::BinaryProperty(buffer, length));
    });
}

int GetBinaryProperty(int property, unsigned int* length, unsigned char* buffer)
{
    return Guarded([&]() -> int {
        // length is unsigned, so unlike in GetStringProperty there is no negative size to refuse.
        if (length == nullptr) return HIDDENAPI_E_BAD_ARGUMENT;
        return GetAs(property, PropertyType::kBinary,
                     [&](const SecureBytes& v) { return hiddenapi::CopyBinary(v, length, buffer); });
    });
}

int SetBigProperty(int property, long long value)
{
    return Guarded([&] { return Api().Set(property, hiddenapi::BigProperty(value)); });
}

int GetBigProperty(int property, long long* value)
{
    return Guarded([&] { return GetNumber(property, PropertyType::kBig, value, hiddenapi::BigValue); });
}

int SetBigPropertyAsString(int property, const wchar_t* value)
{
    return Guarded([&]() -> int {
        // Null and text that does not parse both end as an empty optional, so one test below
        // answers both with the same code and nothing is set.
        auto parsed = value ? hiddenapi::BigPropertyFromText(value) : std::nullopt;
        if (!parsed) return HIDDENAPI_E_BAD_ARGUMENT;
        return Api().Set(property, std::move(*parsed));
    });
}

int GetBigPropertyAsString(int property, int* size, wchar_t* buffer)
{
    return Guarded([&]() -> int {
        if (size == nullptr || *size < 0) return HIDDENAPI_E_BAD_ARGUMENT;
        // The property is asked for as kBig, the same type GetBigProperty asks for; it becomes
        // text only while it is copied out.
        return GetAs(property, PropertyType::kBig,
                     [&](const SecureBytes& v) { return hiddenapi::CopyBigAsText(v, size, buffer); });
    });
}

int WipeProperty(int property)
{
    return Guarded([&] { return Api().Wipe(property); });
}

int SetFlush(bool flush)
{
    return Guarded([&] { return Api().SetFlush(flush); });
}

int GetFlush(bool* flush)
{
    return Guarded([&]() -> int {
        if (flush == nullptr) return HIDDENAPI_E_BAD_ARGUMENT;
        return Api().GetFlush(flush);
    });
}

}  // extern "C"
