#pragma once
#include <cstdint>
namespace sembrik {
// Told how far an operation has walked its movie list, in bytes; called at a modest rate.
class ProgressSink {
public:
  virtual ~ProgressSink() = default;
  virtual void walked(std::int64_t done, std::int64_t total) = 0;
};
}  // namespace sembrik
