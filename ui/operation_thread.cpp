#include "ui/operation_thread.h"

#include <string>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace sembrik {

void OperationThread::HandOver::insertFirstLine(std::string_view line) {
  // Calls queued from one thread to one receiver run in the order they were queued.
  QMetaObject::invokeMethod(
      &receiver_, [&log = log_, copy = std::string(line)] { log.insertFirstLine(copy); }, Qt::QueuedConnection);
}

OperationThread::OperationThread(QObject& receiver, MessageLog& log, Finish finish)
    : receiver_(receiver), handOver_(receiver, log), finish_(std::move(finish)) {}

OperationThread::~OperationThread() {
  if (thread_.joinable()) thread_.join();
}

void OperationThread::start(Operation operation) {
  thread_ = std::thread([this, operation = std::move(operation)] {
    std::exception_ptr stoppedBy;
    try {
      operation(handOver_);
    } catch (...) {
      stoppedBy = std::current_exception();
    }
    // Queued behind every line the operation logged.
    QMetaObject::invokeMethod(&receiver_, [this, stoppedBy] { finished(stoppedBy); }, Qt::QueuedConnection);
  });
}

void OperationThread::finished(std::exception_ptr stoppedBy) {
  thread_.join();
  finish_(std::move(stoppedBy));
}

}  // namespace sembrik
