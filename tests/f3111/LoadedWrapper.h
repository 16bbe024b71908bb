// One wrapper of a family library loaded as the program loads it (its own SDK and logger,
// apart from the test's), destroyed by that library before it is unloaded; the emulator's
// environment must be exported first. Optionally listed and with a device selected.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"

namespace f3111 {

class LoadedWrapper {
public:
    explicit LoadedWrapper(const char* file)
    {
        std::string error;
        library_ = platform::Library::Open(TEST_LIBRARY_DIR, file, &error);
        EXPECT_TRUE(library_) << error;
        if (!library_) return;
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
        setLogger_ = reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"));
        wrapper_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"))();
        EXPECT_NE(wrapper_, nullptr) << file;
    }
    ~LoadedWrapper()
    {
        if (wrapper_ != nullptr) destroy_(wrapper_);
        if (setLogger_ != nullptr) setLogger_(nullptr);
    }
    LoadedWrapper(const LoadedWrapper&) = delete;
    LoadedWrapper& operator=(const LoadedWrapper&) = delete;

    bool Loaded() const { return wrapper_ != nullptr; }
    IDeviceWrapper* operator->() const { return wrapper_; }
    void SetLogger(DWLogCallback callback) const { setLogger_(callback); }

    // Initialize and GetDeviceList: each device's letters, in the listing's order.
    std::vector<std::string> List() const
    {
        IDWStatusPtr init = wrapper_->Initialize(nullptr);
        EXPECT_TRUE(init->IsOk()) << init->GetMessage();
        IDeviceList* list = nullptr;
        IDWStatusPtr listed = wrapper_->GetDeviceList(&list);
        EXPECT_TRUE(listed->IsOk()) << listed->GetMessage();
        std::vector<std::string> out;
        if (list == nullptr) return out;
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            IUsbDev* dev = list->GetItem(i);
            std::string letters;
            for (unsigned j = 0; j < dev->GetLetterCount(); ++j) letters += dev->GetLetter(j);
            out.push_back(letters);
        }
        list->Release();
        return out;
    }

    // Listed, then the device of this letter selected.
    void Select(char letter) const
    {
        List();
        IDWStatusPtr selected = wrapper_->SetActiveDevice(letter);
        EXPECT_TRUE(selected->IsOk()) << selected->GetMessage();
    }

private:
    std::optional<platform::Library> library_;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    SetDWLoggerFn setLogger_ = nullptr;
    IDeviceWrapper* wrapper_ = nullptr;
};

}  // namespace f3111
