/*
 * Shows a modal message box with an icon, the text and an OK button, drawn with Dear ImGui through
 * runDialog. showMessageBox hands the box to an installed hook first. Without a hook it writes the
 * box to stderr and, unless headless or under CI, draws it at once. When called off the video
 * thread, or from inside a dialog's draw, it queues the box for showQueuedMessageBoxes instead,
 * and a call from another thread also posts WM_MESSAGE_BOX to the video thread. The hook slot and
 * the queue each have their own mutex, and every path returns 1 except a hook, which returns its
 * own result.
 */
#include "os/message_box.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "os/dialog_host.h"
#include "os/message_queue.h"
#include "os/thread.h"
#include "os/video.h"

namespace os {
namespace {

// Guards the hook slot; readers copy the hook under it and call the copy after letting go.
std::mutex hook_mutex;
MessageBoxHook& hookSlot() {
  // Heap-allocated and never freed, so the slot is never destroyed during static destruction.
  static MessageBoxHook* hook = new MessageBoxHook();
  return *hook;
}
// Set by setHeadless; when true, isHeadless is true whatever the video state.
std::atomic<bool> forced_headless{false};

// A box waiting for the video thread; it owns copies of the strings, since the caller's pointers
// need not outlive the call.
struct QueuedBox {
  std::string caption, text;
  BoxIcon icon;
};
std::mutex queue_mutex;
// Same never-freed pattern as the hook slot; guarded by queue_mutex.
std::deque<QueuedBox>& queued() {
  static auto* boxes = new std::deque<QueuedBox>();
  return *boxes;
}

// A variable that is set but empty counts as unset.
bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Label for the stderr line; "?" covers values outside the enumeration.
const char* iconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return "information";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Error: return "error";
  }
  return "?";
}

// Layout, pixels: a fixed width; the height grows with the text's lines,
// counted at a conservative 55 characters to the wrapped line, up to a
// height every screen holds (longer text scrolls above the button).
constexpr int kBoxWidth = 420, kIconSize = 32, kMargin = 16, kButtonWidth = 80, kButtonHeight = 24;
constexpr int kLinePixels = 15, kCharsPerLine = 55, kMaxHeight = 560;

int boxHeight(const std::string& text) {
  int lines = 0;
  size_t start = 0;
  // `<=` makes the segment after a final newline count too: "abc\n" gives the segments "abc" and
  // "", one line each, two in all.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const size_t shown = static_cast<size_t>(std::count_if(text.begin() + static_cast<long>(start),
                                                           text.begin() + static_cast<long>(end),
                                                           [](char c) { return c != '\r'; }));
    // Rounds up, with at least one line per segment: 0 chars gives 1, 55 gives 1, 56 gives 2, 300
    // gives 6.
    lines += std::max<int>(1, static_cast<int>((shown + kCharsPerLine - 1) / kCharsPerLine));
    start = end + 1;
  }
  // With 2 lines: max(64, 16 + 30 = 46) = 64, plus 32 + 24, gives 120. With 6 lines: max(64, 106)
  // + 56 = 162.
  const int height = std::max(2 * kMargin + kIconSize, kMargin + lines * kLinePixels) + 2 * kMargin + kButtonHeight;
  // The cap is reached at 33 lines; beyond that the text scrolls inside the child region.
  return std::min(height, kMaxHeight);
}

// The icon: a filled circle of the kind's colour with its white sign.
void drawIcon(BoxIcon icon) {
  // The draw list takes screen coordinates, so the window's position is added to the margins.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetWindowPos();
  const ImVec2 centre(o.x + kMargin + kIconSize / 2.0f, o.y + kMargin + kIconSize / 2.0f);
  // Red for Error, amber for Warning, blue for everything else.
  const ImU32 colour = icon == BoxIcon::Error     ? IM_COL32(200, 40, 40, 255)
                       : icon == BoxIcon::Warning ? IM_COL32(225, 170, 20, 255)
                                                  : IM_COL32(40, 100, 200, 255);
  dl->AddCircleFilled(centre, kIconSize / 2.0f, colour, 32);
  const ImU32 white = IM_COL32(255, 255, 255, 255);
  if (icon == BoxIcon::Error) {
    // Each arm of the cross runs 32 / 5 = 6.4 px from the centre in both axes.
    const float r = kIconSize / 5.0f;
    dl->AddLine(ImVec2(centre.x - r, centre.y - r), ImVec2(centre.x + r, centre.y + r), white, 3.0f);
    dl->AddLine(ImVec2(centre.x - r, centre.y + r), ImVec2(centre.x + r, centre.y - r), white, 3.0f);
  } else {
    // "i" is a dot over a bar; "!" a bar over a dot.
    const bool info = icon == BoxIcon::Information;
    const float dot_y = info ? centre.y - 8 : centre.y + 8;
    dl->AddCircleFilled(ImVec2(centre.x, dot_y), 2.5f, white);
    const float bar_top = info ? centre.y - 3 : centre.y - 10, bar_bottom = info ? centre.y + 10 : centre.y + 3;
    dl->AddLine(ImVec2(centre.x, bar_top), ImVec2(centre.x, bar_bottom), white, 3.0f);
  }
}

// The lambda is handed to runDialog. Returning 1 signals the box is closed; kDialogKeepOpen keeps
// it up.
void runBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  const int height = boxHeight(text);
  auto draw = [&]() -> int {
    drawIcon(icon);
    ImGui::SetCursorPos(ImVec2(2 * kMargin + kIconSize, kMargin + 4));
    const float text_width = kBoxWidth - 3 * kMargin - kIconSize;
    // The child's height is the box height less 76 px (three margins, the button and 4 px), so
    // long text scrolls here and never covers the button.
    ImGui::BeginChild("##text", ImVec2(text_width + kMargin / 2, height - 3 * kMargin - kButtonHeight - 4));
    ImGui::PushTextWrapPos(text_width);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SetCursorPos(ImVec2(kBoxWidth - kMargin - kButtonWidth, height - kMargin - kButtonHeight));
    // Focuses the next widget, the OK button, only on the box's first frame.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (ImGui::Button("OK", ImVec2(kButtonWidth, kButtonHeight))) return 1;
    // Passing false ignores key repeat, so only a fresh press of Enter, Escape, Space or keypad
    // Enter closes the box.
    for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Escape, ImGuiKey_Space, ImGuiKey_KeyPadEnter})
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false)) return 1;
    return kDialogKeepOpen;
  };
  runDialog({caption.c_str(), kBoxWidth, height, 1}, draw);
}

}  // namespace

// An empty hook sends later boxes back to the built-in path.
void setMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  hookSlot() = std::move(hook);
}

void setHeadless(bool headless) { forced_headless = headless; }

// Any one of the three sources is enough.
bool isHeadless() { return forced_headless || videoIsHeadless() || environmentWantsHeadless(nullptr); }

// Null caption or text becomes an empty string, both for the hook and for the stderr line.
int showMessageBox(const char* caption, const char* text, BoxIcon icon) {
  caption = caption ? caption : "";
  text = text ? text : "";
  // The hook runs on a copy, outside the lock: a hook may show a box itself or replace the hook.
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    hook = hookSlot();
  }
  if (hook) return hook(caption, text, icon);
  std::fprintf(stderr, "[%s] %s: %s\n", iconName(icon), caption, text);
  std::fflush(stderr);
  // Headless or CI: the stderr line is the box's only output.
  if (isHeadless() || envSet("CI")) return 1;
  const uint32_t owner = videoThreadId();
  // An owner of 0 never counts as elsewhere, so the box is then drawn on the calling thread.
  const bool elsewhere = owner != 0 && owner != currentThreadId();
  // On the video thread inside a dialog's draw, the box is queued without a post and waits for the
  // next showQueuedMessageBoxes call.
  if (elsewhere || insideDialogDraw()) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      queued().push_back({caption, text, icon});
    }
    // Posted after the push, so the box is already in the queue when the message arrives.
    if (elsewhere) postThreadMessage(owner, WM_MESSAGE_BOX, 0, 0);
    return 1;
  }
  runBox(caption, text, icon);
  return 1;
}

// Pops one box at a time and draws it with the lock released. Boxes queued while one is showing,
// including by its own draw, are shown in the same call. Returns true when at least one box was
// shown.
bool showQueuedMessageBoxes() {
  for (bool shown = false;; shown = true) {
    QueuedBox box;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      if (queued().empty()) return shown;
      box = std::move(queued().front());
      queued().pop_front();
    }
    runBox(box.caption, box.text, box.icon);
  }
}

}  // namespace os
