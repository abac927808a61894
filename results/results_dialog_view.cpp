// The results dialog drawn with Dear ImGui in a window of its own. Positions
// and sizes come from the dialog's layout in dialog units (8-point font:
// 1.5 pixels across and 1.625 down per unit), so the controls stand where
// users of the dialog expect them.

#include <imgui.h>

#include "os/dialog_host.h"
#include "results/results_dialog.h"

namespace swirl {

namespace {

constexpr float kUnitX = kResultsDialogUnitX;
constexpr float kUnitY = kResultsDialogUnitY;
const ImVec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec4 kBlue(0.0f, 0.0f, 1.0f, 1.0f);
const ImVec4 kInfo(60 / 255.0f, 60 / 255.0f, 180 / 255.0f, 1.0f);

ImVec2 at(float x, float y) { return ImVec2(x * kUnitX, y * kUnitY); }
ImVec2 size(float w, float h) { return ImVec2(w * kUnitX, h * kUnitY); }

// A read-only edit: the text centred in its box, in `color`, with a frame when `border`.
void readOnly(float x, float y, float w, float h, const char* text, const ImVec4& color, bool border,
              bool enabled = true) {
  ImVec2 origin = ImGui::GetWindowPos();
  ImVec2 p0(origin.x + x * kUnitX, origin.y + y * kUnitY);
  ImVec2 p1(p0.x + w * kUnitX, p0.y + h * kUnitY);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (border) draw->AddRect(p0, p1, IM_COL32(130, 135, 144, 255));
  ImVec2 t = ImGui::CalcTextSize(text);
  float tx = p0.x + (p1.x - p0.x - t.x) * 0.5f;
  if (tx < p0.x + 2) tx = p0.x + 2;
  draw->PushClipRect(p0, p1, true);
  ImVec4 c = enabled ? color : ImVec4(0.6f, 0.6f, 0.6f, 1.0f);
  draw->AddText(ImVec2(tx, p0.y + (p1.y - p0.y - t.y) * 0.5f), ImGui::ColorConvertFloat4ToU32(c), text);
  draw->PopClipRect();
}

void label(float x, float y, const char* text, bool enabled = true) {
  ImGui::SetCursorPos(at(x, y - 2));
  if (enabled)
    ImGui::TextUnformatted(text);
  else
    ImGui::TextDisabled("%s", text);
}

bool edit(const char* id, float x, float y, float w, char* buffer, bool enabled = true) {
  ImGui::SetCursorPos(at(x, y - 1));
  ImGui::SetNextItemWidth(w * kUnitX);
  if (!enabled) ImGui::BeginDisabled();
  // 127 bytes of room: at most 126 characters typed, as the fields allow.
  bool changed = ImGui::InputText(id, buffer, 127);
  if (!enabled) ImGui::EndDisabled();
  return changed;
}

bool button(const char* text, float x, float y, float w, float h, bool enabled = true) {
  ImGui::SetCursorPos(at(x, y));
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(text, size(w, h));
  if (!enabled) ImGui::EndDisabled();
  return pressed;
}

}  // namespace

int runResultsDialog(ResultsDialog& d) {
  const ResultsTexts& t = d.texts();
  const SystemInfo& sys = d.input().system;
  os::DialogDesc desc;
  desc.title = t.title;
  desc.width = static_cast<int>(271 * kUnitX);
  desc.height = static_cast<int>(350 * kUnitY);
  desc.close_result = 0;
  return os::runDialog(desc, [&]() -> int {
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding = ImVec2(3, 2);
    const bool allowed = d.submissionAllowed();
    d.finishSubmission();  // a finished submission's id or message, without waiting

    readOnly(7, 7, 257, 12, t.product, kBlue, true);
    readOnly(7, 22, 257, 12, t.score, kRed, false);
    readOnly(7, 44, 257, 12, t.physx, kInfo, false);
    readOnly(143, 59, 121, 44, "PhysX SwirlBench", kBlue, true);
    readOnly(7, 66, 132, 12, t.resolution, kInfo, false);
    readOnly(7, 82, 132, 12, t.fps, kInfo, false);

    // "System Info" group box: grey frame, red caption.
    ImVec2 origin = ImGui::GetWindowPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRect(ImVec2(origin.x + 7 * kUnitX, origin.y + 109 * kUnitY),
                  ImVec2(origin.x + 264 * kUnitX, origin.y + 194 * kUnitY), IM_COL32(200, 200, 200, 255));
    ImGui::SetCursorPos(at(12, 103));
    ImGui::TextColored(kRed, "System Info");

    const struct {
      const char* caption;
      float label_x, label_y, x, y, w;
      const char* value;
    } fields[] = {
        {"Renderer", 12, 119, 76, 118, 180, sys.renderer},
        {"Graphics Drivers", 12, 135, 76, 132, 180, sys.drivers},
        {"CPU", 12, 149, 76, 147, 180, sys.cpu_name},
        {"CPU Speed", 12, 163, 76, 161, 56, sys.cpu_speed},
        {"System Memory", 149, 163, 203, 161, 52, sys.memory},
        {"Operating System", 11, 177, 76, 175, 180, sys.os_name},
    };
    for (const auto& f : fields) {
      label(f.label_x, f.label_y, f.caption);
      readOnly(f.x, f.y, f.w, 12, f.value, kInfo, false);
    }

    // The edit fields come before the buttons: a click on a button must first end the
    // typing in a field (ImGui lets the active field release the mouse when it is drawn).
    label(7, 201, "Email*:", allowed);
    edit("##email", 60, 199, 136, d.email, allowed);
    label(7, 215, "Name*:");
    edit("##name", 60, 213, 80, d.user_name);
    label(145, 215, "Authorized: [a-z][A-Z][0-9]");
    label(7, 230, "GPU-Z Validation ID*:");
    edit("##gpuz", 81, 228, 80, d.gpuz_id);
    label(7, 244, "CPU-Z Validation ID*:");
    edit("##cpuz", 81, 242, 80, d.cpuz_id);
    label(7, 259, "*: optional");
    // While a submission runs the button is greyed and the id box says so; the rest stays live.
    if (button(d.sending() ? "Sending...##submit" : "Submit Your Score##submit", 200, 198, 64, 14,
               d.submitEnabled()))
      d.submit();
    readOnly(7, 270, 257, 8, "Validation ID:", ImGui::GetStyleColorVec4(ImGuiCol_Text), false);
    readOnly(55, 279, 160, 14, d.sending() ? "Sending to the score server..." : d.validationId(),
             ImGui::GetStyleColorVec4(ImGuiCol_Text), true, allowed);
    if (button("Visit Scores Page @ TarvosNet", 74, 299, 124, 14)) d.openScoresPage();
    draw->AddLine(ImVec2(origin.x + 7 * kUnitX, origin.y + 317 * kUnitY),
                  ImVec2(origin.x + 264 * kUnitX, origin.y + 317 * kUnitY), IM_COL32(160, 160, 160, 255));
    label(7, 324, "OrbitexHub.com  -  TarvosNet.com");
    label(7, 337, t.build);
    if (button("OK", 214, 331, 50, 12)) return 1;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) return 2;
    if (!ImGui::IsAnyItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) return 1;
    return os::kDialogKeepOpen;
  });
}

}  // namespace swirl
