#pragma once
// A private X server for windowed tests: Xvfb on a display number it picks
// itself (-displayfd), so tests and people running at the same time never
// share one, stopped by its pid when the fixture goes. Header-only; tests
// that use it say so with GTEST_SKIP when Xvfb is missing. The server never
// resets when its last client leaves, so a test can run one program after another.
// The server also ends when the thread that started it does, and writes nothing
// to the test's output: a test program that dies without running destructors
// (a sanitizer report, an abort) leaves no server behind holding the test
// runner's pipe open.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

class Xvfb {
public:
  /// Starts Xvfb with one screen of `screen` ("1280x1024x24") and `extra` arguments.
  explicit Xvfb(const char* screen = "1280x1024x24", std::vector<std::string> extra = {}) {
    // Two servers starting at once may both be told the same number; the one
    // whose lock file names another pid starts again.
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      start(screen, extra);
      if (!display_.empty() && !ours()) stop();
    }
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  /// ":N", or "" when the server did not start.
  const std::string& display() const { return display_; }
  bool ok() const { return !display_.empty(); }
  /// Points this process's DISPLAY at the server (before video starts).
  void useHere() const {
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SWIRLBENCH_HEADLESS");
  }
  /// Runs `command` with DISPLAY set to this server; returns its exit status.
  int run(const std::string& command) const {
    std::string full = "DISPLAY=" + display_ + " " + command;
    int rc = std::system(full.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  /// Runs `command` with DISPLAY set to this server; returns what it printed, last newline removed.
  std::string output(const std::string& command) const {
    std::string full = "DISPLAY=" + display_ + " " + command;
    std::string text;
    if (FILE* f = popen(full.c_str(), "r")) {
      char buf[256];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      pclose(f);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  /// X id of the first window whose name matches `pattern` (an xdotool search
  /// regex, quoted for the shell), asked every quarter second for up to
  /// `seconds`; "" when none showed. Asked again rather than with --sync: a
  /// search dies of an X error when some other window goes while it is read.
  std::string findWindow(const std::string& pattern, double seconds) const {
    const int tries = static_cast<int>(seconds * 4) + 1;
    for (int i = 0; i < tries; ++i) {
      std::string id = output("timeout 5 xdotool search --name " + pattern + " 2>/dev/null | head -1");
      if (!id.empty()) return id;
      usleep(250000);
    }
    return "";
  }

  /// Asks the top-level window titled `title` to close as a window manager's
  /// close box does (WM_DELETE_WINDOW); false when no such window is mapped.
  bool closeWindow(const char* title) const {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    Window found = findByTitle(d, DefaultRootWindow(d), title);
    if (found) {
      XEvent e = {};
      e.xclient.type = ClientMessage;
      e.xclient.window = found;
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, found, False, NoEventMask, &e);
      XFlush(d);
    }
    XCloseDisplay(d);
    return found != 0;
  }

private:
  void start(const char* screen, const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Everything the child needs is made before fork: the parent may run other threads.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);  // the parent died before the line above
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0, got;
    while (n < static_cast<ssize_t>(sizeof buf) - 1 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0) {
      n += got;
      if (buf[n - 1] == '\n') break;
    }
    close(fds[0]);
    if (n > 1) display_.assign(":").append(buf, static_cast<size_t>(n - 1));
  }

  // The server answers and its lock file holds our child's pid.
  bool ours() const {
    std::string lock = "/tmp/.X" + display_.substr(1) + "-lock";
    for (int i = 0; i < 100; ++i) {
      // Xvfb started with -displayfd may write no lock file at all (Debian 12's
      // does not); then the display answering is all there is to check.
      bool read = false;
      if (FILE* f = std::fopen(lock.c_str(), "r")) {
        long pid = 0;
        read = std::fscanf(f, "%ld", &pid) == 1;
        std::fclose(f);
        if (read && pid != pid_) return false;
      }
      if (read || access(lock.c_str(), F_OK) != 0) {
        if (Display* d = XOpenDisplay(display_.c_str())) {
          XCloseDisplay(d);
          return true;
        }
      }
      usleep(50000);
    }
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    display_.clear();
  }

  static Window findByTitle(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      bool same = std::string(name) == title;
      XFree(name);
      if (same) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) found = findByTitle(d, children[i], title);
      if (children) XFree(children);
    }
    return found;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testing_support
