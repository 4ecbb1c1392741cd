#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <thread>

#include "engine/index_engine.h"

class QObject;

namespace sembrik {

// Runs one engine operation at a time on a thread of its own, so the window that started it
// keeps repainting. Every call it makes back happens on the window's thread: the lines the
// operation logs, in the order written, and at the end the finish, with the exception that
// stopped the operation if one did.
class OperationThread {
public:
  using Operation = std::function<void(MessageLog& log)>;
  using Finish = std::function<void(std::exception_ptr stoppedBy)>;

  // Calls back through the receiver's event queue, into the log and the finish given.
  OperationThread(QObject& receiver, MessageLog& log, Finish finish);
  OperationThread(const OperationThread&) = delete;
  OperationThread& operator=(const OperationThread&) = delete;
  // Waits for a running operation: the file is never left half written.
  ~OperationThread();

  // Not while one runs.
  void start(Operation operation);
  // From start until just before the finish is called.
  bool running() const { return thread_.joinable(); }

private:
  // The operation's log: hands each line over to the receiver's thread.
  class HandOver final : public MessageLog {
  public:
    HandOver(QObject& receiver, MessageLog& log) : receiver_(receiver), log_(log) {}
    void insertFirstLine(std::string_view line) override;

  private:
    QObject& receiver_;
    MessageLog& log_;
  };

  void finished(std::exception_ptr stoppedBy);

  QObject& receiver_;
  HandOver handOver_;
  Finish finish_;
  std::thread thread_;
};

}  // namespace sembrik
