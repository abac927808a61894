#include "os/shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace os {

int shellOpen(const char* target) {
  if (!target || !*target) return 0;
  const char* opener = std::getenv("SWIRLBENCH_OPENER");
  if (!opener || !*opener) opener = "xdg-open";
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    // A grandchild in its own session runs the opener; the child ends at once,
    // so nobody is left to reap and the caller waits for nothing.
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp(opener, opener, target, static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(child, nullptr, 0);
  return 1;
}

}  // namespace os
