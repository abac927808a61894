/*
 * Formats printf-style text into a fixed buffer and passes it either to os::showMessageBox under
 * the product name or to the engine's trace manager at info or error level. A null format gives an
 * empty text rather than a crash in vsnprintf.
 */
#include "report/reporting.h"

#include <cstdarg>
#include <cstdio>

#include "engine/tv_trace_mgr.h"
#include "os/message_box.h"
#include "report/product.h"

namespace swirl {
namespace {

// Returned by value, so each call formats into its own buffer and concurrent callers share
// nothing.
struct Text {
  char buffer[4096] = {};
};

Text format(const char* fmt, va_list args) {
  Text t;
  if (fmt) std::vsnprintf(t.buffer, sizeof t.buffer, fmt, args);
  return t;
}

void log(int level, const char* fmt, va_list args) {
  Text t = format(fmt, args);
  Tarvos_nsp::tvTraceMgr::getInstance()->logTrace(level, "%s", t.buffer);
}

}  // namespace

void showInfoBox(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Text t = format(fmt, args);
  va_end(args);
  os::showMessageBox(kProductName, t.buffer, os::BoxIcon::Information);
}

int showErrorBox(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Text t = format(fmt, args);
  va_end(args);
  return os::showMessageBox(kProductName, t.buffer, os::BoxIcon::Error);
}

void logInfo(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  log(Tarvos_nsp::TV_TRACE_INFO, fmt, args);
  va_end(args);
}

void logError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  log(Tarvos_nsp::TV_TRACE_ERROR, fmt, args);
  va_end(args);
}

}  // namespace swirl
