// The entry point: hands the command line, without the program's name, as
// one text to the program, as the arguments would reach a GUI entry point.
#include <string>

#include "app/program.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return swirl::runProgram(line.c_str());
}
