#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QProgressBar>
#include <QTimer>

#include "engine/index_engine.h"

namespace sembrik {

// A thin bar that shows how far a running operation has walked. It stays hidden for short
// operations and appears only once one has run for half a second. The operation reports from
// its own thread; the bar takes the newest figures over on its own thread.
class ProgressStrip final : public QProgressBar, public ProgressSink {
public:
  static constexpr int kRevealDelayMs = 500;
  static constexpr int kSteps = 1000;

  explicit ProgressStrip(QWidget* parent);

  void begin();
  // Shows the last figures reported, then hides.
  void end();

  // Safe from any thread.
  void walked(std::int64_t done, std::int64_t total) override;

private:
  void takeOver();

  QTimer reveal_;
  std::mutex figuresLock_;
  std::int64_t done_ = 0;   // guarded by figuresLock_
  std::int64_t total_ = 0;  // guarded by figuresLock_
  std::atomic<bool> takeOverQueued_{false};
};

}  // namespace sembrik
