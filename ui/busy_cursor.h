#pragma once

#include <QApplication>
#include <QCursor>

namespace sembrik {

// The busy cursor for as long as it lives: the arrow with the hourglass, since the windows
// still answer while an operation runs.
class BusyCursor {
public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::BusyCursor)); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace sembrik
