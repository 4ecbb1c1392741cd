#include "ui/main_window.h"

#include <utility>

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "engine/index_engine.h"
#include "ui/About.h"
#include "ui/designed_font.h"
#include "ui/pictures.h"

namespace sembrik {
namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* button = place(new QPushButton(caption, parent), name, geometry);
  button->setFont(msSansSerif(11));
  // Enter presses the button that has the focus, as Space does; there is no default button.
  button->setAutoDefault(true);
  return button;
}

// The local file named first in a drag, or an empty string when it carries none.
QString draggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return {};
  const QUrl& url = data->urls().constFirst();
  return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : QString();
}

}  // namespace

TForm1::TForm1(ApplicationErrors& errors, OpenDialog& openDialog, FileSystem& files)
    : errors_(errors), OpenDialog1(openDialog), work_(files) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("čeština: https://example.org/sembrik/cs/"));
  setWindowIcon(clapperboardIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(msSansSerif(11));
  setAcceptDrops(true);
  createControls();
  createMenu();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  work_.Progress = ProgressBar1;
  operation_.emplace(*this, *log_, [this](std::exception_ptr stoppedBy) { finishOperation(std::move(stoppedBy)); });
  move(320, 254);

  connectCommand(SpeedButton1, Open1, &TForm1::SpeedButton1Click);
  connectCommand(Button1, Regenerate1, &TForm1::Button1Click);
  connectCommand(Button2, Strip1, &TForm1::Button2Click);
  connectCommand(nullptr, Exit1, &TForm1::Exit1Click);
  connectCommand(nullptr, About1, &TForm1::About1Click);
}

void TForm1::createControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(281, 157);
  setCentralWidget(client);

  Panel1 = place(new QFrame(client), "Panel1", {0, 0, 281, 65});
  Panel1->setFrameStyle(QFrame::Box | QFrame::Raised);  // raised outside, lowered inside
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setFocusPolicy(Qt::NoFocus);

  SpeedButton1 = place(new QToolButton(Panel1), "SpeedButton1", {8, 8, 25, 25});
  SpeedButton1->setIcon(openFolderGlyph());
  SpeedButton1->setIconSize({16, 16});
  SpeedButton1->setFocusPolicy(Qt::NoFocus);

  MaskEdit1 = place(new QLineEdit(client), "MaskEdit1", {32, 8, 241, 24});
  MaskEdit1->setFont(msSansSerif(13));
  MaskEdit1->setAcceptDrops(false);  // a dropped file goes to the window, which takes its path

  Button1 = pushButton(client, "Button1", QStringLiteral("Přeformátuj"), {8, 32, 137, 25});
  Button2 = pushButton(client, "Button2", QStringLiteral("Převeď zpět"), {144, 32, 129, 25});

  Memo1 = place(new QPlainTextEdit(client), "Memo1", {0, 72, 281, 85});
  Memo1->setReadOnly(true);
  // Read-only, yet the caret moves with the keys, so older lines can be reached.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  Memo1->setTabChangesFocus(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setAcceptDrops(false);
  log_.emplace(*Memo1);

  // In the gap between the panel and the log, so it moves nothing that was placed by design.
  ProgressBar1 = place(new ProgressStrip(client), "ProgressBar1", {0, 67, 281, 4});

  // MaskEdit1 and the buttons lie over the panel.
  MaskEdit1->raise();
  Button1->raise();
  Button2->raise();
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, MaskEdit1);
  setTabOrder(MaskEdit1, Memo1);
  Button1->setFocus();
}

void TForm1::createMenu() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);

  const auto item = [](QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  File1 = MainMenu1->addMenu(QStringLiteral("Soubor"));
  File1->setObjectName(QStringLiteral("File1"));
  Open1 = item(File1, "Open1", QStringLiteral("Otevřít"));
  Regenerate1 = item(File1, "Regenerate1", QStringLiteral("Regenerovat"));
  Strip1 = item(File1, "Strip1", QStringLiteral("Pás"));
  Exit1 = item(File1, "Exit1", QStringLiteral("Exit"));
  Help1 = MainMenu1->addMenu(QStringLiteral("Pomoc"));
  Help1->setObjectName(QStringLiteral("Help1"));
  About1 = item(Help1, "About1", QStringLiteral("O aplikaci"));
}

void TForm1::connectCommand(QAbstractButton* button, QAction* item, void (TForm1::*handler)()) {
  const auto command = [this, handler] { errors_.run([this, handler] { (this->*handler)(); }); };
  if (button != nullptr) connect(button, &QAbstractButton::clicked, this, command);
  connect(item, &QAction::triggered, this, command);
}

void TForm1::SpeedButton1Click() {
  if (const std::optional<QString> chosen = OpenDialog1.execute(this)) MaskEdit1->setText(*chosen);
}

void TForm1::Button1Click() { startOperation(&RebuildIndex); }

void TForm1::Button2Click() { startOperation(&StripIndex); }

void TForm1::startOperation(EngineOperation operation) {
  focusBeforeOperation_ = focusWidget();
  enableCommands(false);
  focusDuringOperation_ = focusWidget();
  busy_.emplace();
  ProgressBar1->begin();  // before the operation can report
  operation_->start([this, operation, path = pathText()](MessageLog& log) { operation(work_, path, log); });
}

void TForm1::finishOperation(std::exception_ptr stoppedBy) {
  ProgressBar1->end();
  busy_.reset();
  enableCommands(true);
  // The command's button gets the focus back that disabling it took away, unless the user
  // has put the focus elsewhere meanwhile.
  if (focusBeforeOperation_ != nullptr && focusWidget() == focusDuringOperation_) focusBeforeOperation_->setFocus();
  errors_.run([&stoppedBy] {
    if (stoppedBy) std::rethrow_exception(stoppedBy);
  });
  emit operationEnded();
  if (std::exchange(closeWhenEnded_, false)) close();
}

void TForm1::enableCommands(bool enabled) {
  for (QAction* command : {Regenerate1, Strip1, Open1}) command->setEnabled(enabled);
  for (QAbstractButton* command : std::initializer_list<QAbstractButton*>{Button1, Button2, SpeedButton1}) {
    command->setEnabled(enabled);
  }
  // The path names the file being worked on for as long as the work goes on.
  MaskEdit1->setReadOnly(!enabled);
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  if (aboutWindow_ == nullptr) return;
  aboutWindow_->show();
  aboutWindow_->raise();
  aboutWindow_->activateWindow();
}

QString TForm1::path() const { return MaskEdit1->text(); }

void TForm1::setPath(const QString& path) { MaskEdit1->setText(path); }

std::string TForm1::pathText() const { return QFile::encodeName(MaskEdit1->text()).toStdString(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (!operation_->running()) {
    QMainWindow::closeEvent(event);
    return;
  }
  closeWhenEnded_ = true;
  event->ignore();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!operation_->running() && !draggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString file = draggedFile(event->mimeData());
  if (file.isEmpty() || operation_->running()) return;
  MaskEdit1->setText(file);
  event->acceptProposedAction();
}

}  // namespace sembrik
