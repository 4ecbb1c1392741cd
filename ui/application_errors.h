#pragma once

#include <functional>

#include <QString>

namespace sembrik {

// Shows an error to the user: the real one is a message box, tests put a recorder in its place.
class ErrorPresenter {
public:
  virtual ~ErrorPresenter() = default;
  virtual void showError(const QString& caption, const QString& text) = 0;
};

// The application's title: the executable's file name without its folder, cut before the
// first "." in it, lower-cased from its second character on.
QString applicationTitle(const QString& executablePath);

// The one place where an I/O error that leaves a command is caught. Every command of every
// window runs through run(), so no exception ever unwinds through the toolkit's event loop.
class ApplicationErrors {
public:
  ApplicationErrors(QString title, ErrorPresenter& presenter);

  // Runs the command; an I/O error that stops it is shown with the title as caption, and the
  // program goes on.
  void run(const std::function<void()>& command);

  const QString& title() const { return title_; }

private:
  QString title_;
  ErrorPresenter& presenter_;
};

}  // namespace sembrik
