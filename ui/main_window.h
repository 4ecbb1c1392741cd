#pragma once

#include <exception>
#include <optional>
#include <string>

#include <QMainWindow>

#include "engine/index_engine.h"
#include "ui/application_errors.h"
#include "ui/busy_cursor.h"
#include "ui/memo_log.h"
#include "ui/open_dialog.h"
#include "ui/operation_thread.h"
#include "ui/progress_strip.h"

class QAbstractButton;
class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace sembrik {

class TForm2;

// The working window: a path field with a browse button, the rebuild and strip buttons, the
// message log, and a menu bar repeating the commands. It owns the engine's working state and
// runs each operation on a thread of its own, showing its progress.
class TForm1 final : public QMainWindow {
  Q_OBJECT

public:
  TForm1(ApplicationErrors& errors, OpenDialog& openDialog, FileSystem& files = systemFileSystem());

  // The About window is created after this one; "O aplikaci" does nothing until it is known.
  void setAboutWindow(TForm2& about) { aboutWindow_ = &about; }

  QString path() const;
  void setPath(const QString& path);

  bool operationRunning() const { return operation_->running(); }

signals:
  // An operation ended and its error, if any, has been shown.
  void operationEnded();

protected:
  // While an operation runs, closing waits for it to end.
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void createControls();
  void createMenu();
  // One handler serves the button and the menu item of a command, and runs inside the
  // application's error handler.
  void connectCommand(QAbstractButton* button, QAction* item, void (TForm1::*handler)());

  void SpeedButton1Click();
  void Button1Click();
  void Button2Click();
  void Exit1Click();
  void About1Click();

  using EngineOperation = void (*)(TIndexWork&, const std::string&, MessageLog&);
  void startOperation(EngineOperation operation);
  void finishOperation(std::exception_ptr stoppedBy);
  // The commands that start an operation or change its file are off while one runs.
  void enableCommands(bool enabled);

  std::string pathText() const;

  ApplicationErrors& errors_;
  OpenDialog& OpenDialog1;
  TIndexWork work_;
  TForm2* aboutWindow_ = nullptr;

  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QLineEdit* MaskEdit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  ProgressStrip* ProgressBar1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QAction* Open1 = nullptr;
  QAction* Regenerate1 = nullptr;
  QAction* Strip1 = nullptr;
  QAction* Exit1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* About1 = nullptr;

  std::optional<MemoLog> log_;  // over Memo1, made with it
  std::optional<BusyCursor> busy_;
  // Where this window's focus was before an operation disabled its commands, and where that moved it.
  QWidget* focusBeforeOperation_ = nullptr;
  QWidget* focusDuringOperation_ = nullptr;
  bool closeWhenEnded_ = false;
  // Last, so that it is destroyed first: it waits for a running operation, which uses the above.
  std::optional<OperationThread> operation_;
};

}  // namespace sembrik
