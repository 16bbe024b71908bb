// A disk wrapper over fresh fakes with one adapter (secure letter G, public H), initialised
// as the program does it.
#pragma once

#include <memory>
#include <string>

#include "families/disk/DeviceWrapperOvHdd.h"
#include "tests/disk/FakeDiskPlatform.h"
#include "tests/disk/Outcome.h"

namespace disktest {

struct WrapperRig {
    explicit WrapperRig(std::optional<emulator::disk::AdapterState> state = std::nullopt)
        : adapter(ctx.devices->AddAdapter("SER1", 'G', 'H', std::move(state))),
          wrapper(std::make_unique<disk::DeviceWrapperOvHdd>(ctx.context))
    {
        Take(wrapper->Initialize(nullptr));
    }

    FakeContext ctx;
    FakeAdapter& adapter;
    std::unique_ptr<disk::DeviceWrapperOvHdd> wrapper;
};

}  // namespace disktest
