/*
 * Gathers GL strings from the current context and machine facts from the system probe, then
 * answers vendor, extension and temperature queries from the stored copies. refresh needs a
 * current GL context and reruns refreshSystem with the root that the last refreshSystem call
 * stored. PCI vendor 0x10DE maps to TV_GPU_NVIDIA, 0x1002 to TV_GPU_ATI and 0x8086 to
 * TV_GPU_INTEL.
 */
#include "engine/tv_hardware_caps.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "engine/tv_enums.h"
#include "system_probe.h"

namespace Tarvos_nsp {
namespace {

std::string glString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

void tvHardwareCaps::refresh() {
  renderer_ = glString(GL_RENDERER);
  vendor_ = glString(GL_VENDOR);
  version_ = glString(GL_VERSION);
  gl_major_ = gl_minor_ = 0;
  // "4.6.0 Core" gives 4 and 6; a version string that does not start with digits leaves both at 0.
  std::sscanf(version_.c_str(), "%d.%d", &gl_major_, &gl_minor_);
  extensions_.clear();
  // From GL 3 on, extensions are read one by one by index; before that, the single space-separated
  // string is used. Either way, each name ends in a space so hasExtension can match whole names.
  if (gl_major_ >= 3) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
      const GLubyte* e = glGetStringi(GL_EXTENSIONS, GLuint(i));
      if (e) {
        extensions_ += reinterpret_cast<const char*>(e);
        extensions_ += ' ';
      }
    }
  } else {
    extensions_ = glString(GL_EXTENSIONS) + " ";
  }
  drivers_ = version_.empty() ? "" : "OpenGL " + version_;
  refreshSystem(root_.c_str());
}

void tvHardwareCaps::refreshSystem(const char* root) {
  root_ = root ? root : "/";
  detail::SystemProbe p = detail::probeSystem(root_);
  pci_vendor_ = p.pci_vendor;
  pci_device_ = p.pci_device;
  cpu_name_ = p.cpu_name;
  cpu_mhz_ = p.cpu_mhz;
  memory_ = p.physical_memory;
  os_name_ = p.os_name;
  num_gpus_ = p.num_gpus;
  nvidia_gpus_ = ati_gpus_ = 0;
  for (const detail::DisplayDevice& d : p.display_devices) {
    nvidia_gpus_ += d.pci_vendor == 0x10DE;
    ati_gpus_ += d.pci_vendor == 0x1002;
  }
  drivers_desc_ = p.kernel_driver;
  if (!p.kernel_driver.empty() && !p.kernel_driver_version.empty()) drivers_desc_ += " " + p.kernel_driver_version;
  nvidia_version_.clear();
  ati_version_.clear();
  // The vendor comes from the pci_vendor_ just set, so only the primary card's vendor gets a
  // driver version.
  int vendor = getGPUVendor();
  if (vendor == TV_GPU_NVIDIA) nvidia_version_ = p.kernel_driver_version;
  if (vendor == TV_GPU_ATI) ati_version_ = p.kernel_driver_version;
}

bool tvHardwareCaps::hasExtension(const char* name) const {
  if (!name || !*name) return false;
  std::string key = std::string(name) + " ";
  size_t pos = 0;
  // A match must end with the trailing space and start either at the beginning or after a space,
  // so "GL_ARB_foo" matches neither "GL_ARB_foo_bar" nor "GL_XGL_ARB_foo".
  while ((pos = extensions_.find(key, pos)) != std::string::npos) {
    if (pos == 0 || extensions_[pos - 1] == ' ') return true;
    ++pos;
  }
  return false;
}

int tvHardwareCaps::getGPUVendor() const {
  switch (pci_vendor_) {
    case 0x10DE: return TV_GPU_NVIDIA;
    case 0x1002: return TV_GPU_ATI;
    case 0x8086: return TV_GPU_INTEL;
    default: return TV_GPU_OTHER;
  }
}

int tvHardwareCaps::NVIDIA_ControlPanelData_GetNumGPUs() const { return nvidia_gpus_; }

int tvHardwareCaps::ATI_GetNumGPUs() const { return ati_gpus_; }

long tvHardwareCaps::NVIDIA_ControlPanelData_GetCoreTemp() const {
  // The cast truncates toward zero, so 67.8 degrees gives 67.
  return static_cast<long>(detail::readGpuTemperature(root_));
}

float tvHardwareCaps::getCoreTemperature() const { return detail::readGpuTemperature(root_); }

}  // namespace Tarvos_nsp
