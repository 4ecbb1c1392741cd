#pragma once

#include "ui/application_errors.h"

namespace sembrik {

// The error box: an error icon, the text, one OK button; it belongs to no window and keeps
// every window of the application disabled until it is closed.
class MessageBoxPresenter final : public ErrorPresenter {
public:
  void showError(const QString& caption, const QString& text) override;
};

}  // namespace sembrik
