#include <QApplication>

#include "ui/program.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  sembrik::initialiseApplication();
  sembrik::Program program(QApplication::applicationFilePath());
  return program.run();
}
