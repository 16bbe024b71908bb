// One QApplication for a test program, made before the first test and ended after the last.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace tolvane::test {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "tolvane";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

}  // namespace tolvane::test
