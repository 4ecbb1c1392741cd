#pragma once

#include <QString>

#include "ui/About.h"
#include "ui/application_errors.h"
#include "ui/main_window.h"
#include "ui/message_box_presenter.h"
#include "ui/open_dialog.h"

namespace sembrik {

// Completes the application's set-up once it exists: its icon, and stand-ins for missing fonts.
void initialiseApplication();

// Start-up: with the application initialised, the main window is created first, with the file
// the program was started with in its path field, then the About window, hidden; they live
// until the event loop ends.
class Program {
public:
  explicit Program(const QString& executablePath, const QString& startFile = {});

  TForm1& mainWindow() { return form1_; }
  TForm2& aboutWindow() { return form2_; }

  // Shows the main window and runs the event loop until it closes.
  int run();

private:
  MessageBoxPresenter errorBox_;
  ApplicationErrors errors_;
  FileOpenDialog openDialog_;
  TForm1 form1_;
  TForm2 form2_;
};

}  // namespace sembrik
