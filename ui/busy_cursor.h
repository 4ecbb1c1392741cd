#pragma once

#include <QApplication>
#include <QCursor>

namespace sembrik {

// The busy cursor for as long as it lives, also when an I/O error ends the command early.
class BusyCursor {
public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace sembrik
