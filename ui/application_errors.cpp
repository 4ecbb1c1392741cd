#include "ui/application_errors.h"

#include <utility>

#include <QFileInfo>

#include "engine/index_engine.h"

namespace sembrik {

QString applicationTitle(const QString& executablePath) {
  const QString name = QFileInfo(executablePath).fileName();
  const QString stem = name.left(name.indexOf(u'.'));
  return stem.left(1) + stem.mid(1).toLower();
}

ApplicationErrors::ApplicationErrors(QString title, ErrorPresenter& presenter)
    : title_(std::move(title)), presenter_(presenter) {}

void ApplicationErrors::run(const std::function<void()>& command) {
  try {
    command();
  } catch (const FileInUse& refusal) {
    presenter_.showError(title_, QString::fromStdString(refusal.line()).trimmed());
  } catch (const IoError& error) {
    presenter_.showError(title_, QString::fromStdString(errorBoxText(error.code())));
  }
}

}  // namespace sembrik
