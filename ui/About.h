#pragma once

#include <QWidget>

class QPushButton;

namespace sembrik {

// The About window: the program's name and purpose, the warning to strip the index before a
// download goes on, and credit and contact texts. Created hidden; "Ok" hides it again.
class TForm2 final : public QWidget {
  Q_OBJECT

public:
  TForm2();

private:
  void createBody(QWidget* body);
  void Button1Click();

  QPushButton* Button1 = nullptr;
};

}  // namespace sembrik
