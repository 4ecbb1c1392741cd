#include "ui/open_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>

namespace sembrik {
namespace {

// Centred across the screen, a third of the way down.
void placeOnScreen(QWidget& dialog) {
  const QScreen* screen = dialog.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size = dialog.frameGeometry().size();
  dialog.move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 3);
}

}  // namespace

std::optional<QString> FileOpenDialog::execute(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!lastChosen_.isEmpty()) {
    dialog.setDirectory(QFileInfo(lastChosen_).absolutePath());
    dialog.selectFile(lastChosen_);
  }
  // Placed once shown, when the dialog has its final size.
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  placeOnScreen(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;

  const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
  lastChosen_ = chosen;
  QDir::setCurrent(QFileInfo(chosen).absolutePath());
  return chosen;
}

}  // namespace sembrik
