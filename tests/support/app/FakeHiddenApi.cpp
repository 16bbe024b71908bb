// A hidden-area settings library for the program's tests. It exports the 18 names of
// hiddenapi/OrvHiddenApi.h (built once without GetFlush, to test a missing name) and
// works from the JSON file that TOLVANE_FAKE_HIDDENAPI names, read at every call:
//
// { "drives": {"H": {"2": "USER_PASS"}},     string properties per active drive letter
//   "results": {"SetStringProperty 14": -5}, "<function> <property>" -> forced result
//   "unterminated": false,                   GetStringProperty fills the whole buffer, no zero
//   "record": "/path/calls.log" }            every call appended as "Hidden.Name(args)"
//
// The drive is the letter the wrapper handed to Initialize has active; set properties
// are written back to the file, so they outlive the library being unloaded.
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "hiddenapi/OrvHiddenApi.h"

namespace {

using nlohmann::json;

struct Binding {
    bool initialized = false;
    std::string drive;
};
Binding g_binding;

std::string StateFile()
{
    const char* file = std::getenv("TOLVANE_FAKE_HIDDENAPI");
    return file ? file : "";
}

json Load()
{
    std::ifstream in(StateFile());
    return in ? json::parse(in) : json::object();
}

void Store(const json& state)
{
    std::ofstream(StateFile()) << state.dump(2);
}

void Record(const std::string& line)
{
    const json state = Load();
    const std::string file = state.value("record", "");
    if (!file.empty()) std::ofstream(file, std::ios::app) << "Hidden." << line << '\n';
}

std::optional<int> Forced(const char* function, int property)
{
    const json results = Load().value("results", json::object());
    const auto found = results.find(std::string(function) + " " + std::to_string(property));
    if (found == results.end()) return std::nullopt;
    return found->get<int>();
}

// Test texts are ASCII: one byte per wide character.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

template <class Body>
int Guard(Body body)
{
    try {
        return body();
    } catch (...) {
        return HIDDENAPI_E_DEVICE_IO;
    }
}

int Unused(const char* name)
{
    return Guard([&] {
        Record(std::string(name) + "()");
        return 0;
    });
}

}  // namespace

extern "C" {

int Initialize(IDeviceWrapper* wrapper)
{
    return Guard([&] {
        const char letter = wrapper ? wrapper->GetActiveDriveLetter() : '\0';
        g_binding = {wrapper != nullptr, letter ? std::string(1, letter) : "NUL"};
        Record("Initialize(" + g_binding.drive + ")");
        return g_binding.initialized ? 0 : HIDDENAPI_E_BAD_ARGUMENT;
    });
}

void ReleaseHidenApi()
{
    Guard([] {
        Record("ReleaseHidenApi()");
        g_binding = {};
        return 0;
    });
}

int SetStringProperty(int property, const wchar_t* value)
{
    return Guard([&] {
        const std::string text = Narrow(value);
        Record("SetStringProperty(" + std::to_string(property) + "," + text + ")");
        if (const auto forced = Forced("SetStringProperty", property)) return *forced;
        if (!g_binding.initialized) return static_cast<int>(HIDDENAPI_E_NOT_INITIALIZED);
        json state = Load();
        state["drives"][g_binding.drive][std::to_string(property)] = text;
        Store(state);
        return 0;
    });
}

int GetStringProperty(int property, int* size, wchar_t* buffer)
{
    return Guard([&] {
        Record("GetStringProperty(" + std::to_string(property) + "," + (size ? std::to_string(*size) : "NULL") + ")");
        if (const auto forced = Forced("GetStringProperty", property)) return *forced;
        if (!g_binding.initialized) return static_cast<int>(HIDDENAPI_E_NOT_INITIALIZED);
        if (size == nullptr || buffer == nullptr || *size < 0) return static_cast<int>(HIDDENAPI_E_BAD_ARGUMENT);
        const json state = Load();
        const json properties = state.value("drives", json::object()).value(g_binding.drive, json::object());
        const auto found = properties.find(std::to_string(property));
        if (found == properties.end()) return E_HIDDENAPI_PROPERTY_ABSENT;
        const std::string text = found->get<std::string>();
        const std::size_t capacity = static_cast<std::size_t>(*size) / sizeof(wchar_t);
        if (state.value("unterminated", false)) {
            for (std::size_t i = 0; i < capacity; ++i) buffer[i] = text.empty() ? L'X' : static_cast<wchar_t>(text[i % text.size()]);
            return 0;
        }
        if (text.size() + 1 > capacity) return static_cast<int>(HIDDENAPI_E_BUFFER_TOO_SMALL);
        for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<wchar_t>(text[i]);
        buffer[text.size()] = L'\0';
        *size = static_cast<int>((text.size() + 1) * sizeof(wchar_t));
        return 0;
    });
}

int WipeProperty(int property)
{
    return Guard([&] {
        Record("WipeProperty(" + std::to_string(property) + ")");
        if (const auto forced = Forced("WipeProperty", property)) return *forced;
        if (!g_binding.initialized) return static_cast<int>(HIDDENAPI_E_NOT_INITIALIZED);
        json state = Load();
        if (state.contains("drives") && state["drives"].contains(g_binding.drive)) {
            state["drives"][g_binding.drive].erase(std::to_string(property));
            Store(state);
        }
        return 0;
    });
}

// Resolved by the program but never called: recorded, so a call would show.
int InitHiddenArea() { return Unused("InitHiddenArea"); }
int SetBoolProperty(int, bool) { return Unused("SetBoolProperty"); }
int GetBoolProperty(int, bool*) { return Unused("GetBoolProperty"); }
int SetIntProperty(int, int) { return Unused("SetIntProperty"); }
int GetIntProperty(int, int*) { return Unused("GetIntProperty"); }
int SetBinaryProperty(int, unsigned int, const unsigned char*) { return Unused("SetBinaryProperty"); }
int GetBinaryProperty(int, unsigned int*, unsigned char*) { return Unused("GetBinaryProperty"); }
int SetBigProperty(int, long long) { return Unused("SetBigProperty"); }
int GetBigProperty(int, long long*) { return Unused("GetBigProperty"); }
int SetBigPropertyAsString(int, const wchar_t*) { return Unused("SetBigPropertyAsString"); }
int GetBigPropertyAsString(int, int*, wchar_t*) { return Unused("GetBigPropertyAsString"); }
int SetFlush(bool) { return Unused("SetFlush"); }
#ifndef FAKE_HIDDENAPI_WITHOUT_GET_FLUSH
int GetFlush(bool*) { return Unused("GetFlush"); }
#endif
}
