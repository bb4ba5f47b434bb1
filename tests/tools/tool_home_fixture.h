// A fresh working directory with an empty DAT folder for each test of the data tool, and
// the tool's options pointing at it; removed again after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "veska_data.h"

namespace veska::tools {

class ToolHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/veska-tool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    std::filesystem::create_directory(home_ / "DAT");
    options_.working_directory = home_.string();
    options_.owner = "TestOwner123";
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::filesystem::path home_;
  Options options_{HostFileSystem()};
};

}  // namespace veska::tools
