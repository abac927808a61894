// The entry point: hands the arguments, without the program's name, to the
// program as words, one word per argument.
#include <span>

#include "app/program.h"

int main(int argc, char** argv) {
  std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 0 ? static_cast<size_t>(argc - 1) : 0);
  return swirl::runProgram(swirl::CommandLine::fromArguments(arguments));
}
