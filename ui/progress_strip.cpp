#include "ui/progress_strip.h"

#include <algorithm>

#include <QMetaObject>

namespace sembrik {

ProgressStrip::ProgressStrip(QWidget* parent) : QProgressBar(parent) {
  setRange(0, kSteps);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
  hide();
  reveal_.setSingleShot(true);
  reveal_.setInterval(kRevealDelayMs);
  connect(&reveal_, &QTimer::timeout, this, [this] {
    takeOver();
    show();
  });
}

void ProgressStrip::begin() {
  {
    const std::lock_guard lock(figuresLock_);
    done_ = 0;
    total_ = 0;
  }
  setValue(0);
  reveal_.start();
}

void ProgressStrip::end() {
  reveal_.stop();
  takeOver();
  hide();
}

void ProgressStrip::walked(std::int64_t done, std::int64_t total) {
  {
    const std::lock_guard lock(figuresLock_);
    done_ = done;
    total_ = total;
  }
  // At most one take-over waits in the queue, however often the operation reports.
  if (!takeOverQueued_.exchange(true)) {
    QMetaObject::invokeMethod(this, [this] { takeOver(); }, Qt::QueuedConnection);
  }
}

void ProgressStrip::takeOver() {
  takeOverQueued_ = false;
  std::int64_t done = 0;
  std::int64_t total = 0;
  {
    const std::lock_guard lock(figuresLock_);
    done = done_;
    total = total_;
  }
  if (total <= 0) return;
  const double share = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  setValue(static_cast<int>(share * kSteps));
}

}  // namespace sembrik
