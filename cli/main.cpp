#include <unistd.h>

#include <iostream>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
  return sembrik::cli::runCommandLine({argv + 1, argv + argc}, std::cout, std::cerr,
                                      isatty(STDERR_FILENO) == 1);
}
