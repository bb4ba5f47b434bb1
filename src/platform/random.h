// Uniform whole numbers for the training lists' random jump; seedable in tests.
#pragma once

#include <cstdint>
#include <random>

namespace veska {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A whole number drawn evenly from [low, high]; low <= high.
  virtual std::uint32_t Uniform(std::uint32_t low, std::uint32_t high) = 0;
};

class Mt19937Random : public RandomSource {
 public:
  explicit Mt19937Random(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Uniform(std::uint32_t low, std::uint32_t high) override {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(engine_);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace veska
