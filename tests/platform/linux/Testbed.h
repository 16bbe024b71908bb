// A umockdev test bed: a fake sysfs and /dev that libudev reads in this process.
// Tests that use it run under umockdev-run, which preloads the redirection.
#pragma once

#include <gtest/gtest.h>
#include <umockdev.h>

#include <string>

namespace platform::fakes {

class Testbed {
public:
    Testbed() : bed_(umockdev_testbed_new()) {}
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;
    ~Testbed() { g_object_unref(bed_); }

    // Devices in umockdev's text form ("P:", "N:", "E:", "A:", "H:" lines).
    void Add(const std::string& devices)
    {
        GError* error = nullptr;
        const bool added = umockdev_testbed_add_from_string(bed_, devices.c_str(), &error);
        EXPECT_TRUE(added) << (error ? error->message : "");
        if (error) g_error_free(error);
    }

    void Remove(const std::string& syspath) { umockdev_testbed_remove_device(bed_, syspath.c_str()); }
    void Uevent(const std::string& syspath, const char* action)
    {
        umockdev_testbed_uevent(bed_, syspath.c_str(), action);
    }

private:
    UMockdevTestbed* bed_;
};

inline bool InMockEnvironment()
{
    return umockdev_in_mock_environment();
}

}  // namespace platform::fakes
