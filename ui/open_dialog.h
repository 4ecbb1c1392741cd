#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace sembrik {

// The browse command's file chooser; tests put a scripted one in its place.
class OpenDialog {
public:
  virtual ~OpenDialog() = default;
  // The full path the user confirmed, or nothing when they cancelled.
  virtual std::optional<QString> execute(QWidget* owner) = 0;
};

// The toolkit's open-file dialog. It opens with the file last chosen in it (none the first
// time), accepts a name that does not exist, and on confirm makes the chosen file's folder the
// current directory, so the rebuild's temporary index file lands beside the movie.
class FileOpenDialog final : public OpenDialog {
public:
  std::optional<QString> execute(QWidget* owner) override;

private:
  QString lastChosen_;
};

}  // namespace sembrik
