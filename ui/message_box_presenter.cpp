#include "ui/message_box_presenter.h"

#include <QMessageBox>

namespace sembrik {

void MessageBoxPresenter::showError(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace sembrik
