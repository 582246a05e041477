// Tests that draw share one application object: made before the first test, gone after the
// last, owned by the test run.
#include "ui/Application.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class HeadlessApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { app_.emplace(); }
    void TearDown() override { app_.reset(); }

  private:
    std::optional<orvel::ui::HeadlessApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HeadlessApplicationEnvironment);

}  // namespace
