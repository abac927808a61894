// GPU shaders: the program's own shader files, compile and link errors as
// text, attribute bindings made after the link.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "engine/tv_gpu_shader.h"
#include "engine/tv_renderer.h"
#include "support/gl_test_context.h"

using namespace Tarvos_nsp;
using enginetest::EngineGlTest;

namespace {

// Writes text to a fixed /tmp path derived from the name and returns that path; the same name
// overwrites the same file.
std::string writeTemp(const char* name, const char* text) {
  std::string path = std::string("/tmp/swirl-engine-") + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text, f);
  std::fclose(f);
  return path;
}

}  // namespace

TEST_F(EngineGlTest, TheDataShadersCompileLinkAndTakeTheirSamplers) {
  struct Case {
    const char* name;
    const char* vp;
    const char* fp;
    std::vector<std::pair<const char*, int>> samplers;
  } cases[] = {
      {"BumpMappingShader", "data/bump_mapping.vp", "data/bump_mapping.fp", {{"shadowMap", 0}, {"diffuseMap", 1}, {"normalMap", 2}}},
      {"AmbPassShader", "data/amb_pass.vp", "data/amb_pass.fp", {{"diffuseMap", 0}}},
      {"EffectShader", "data/effect.vp", "data/effect.fp", {{"sceneMap", 0}, {"normalMap", 1}}},
  };
  for (const Case& c : cases) {
    tvGpuShader* s = tvGPUShaderMgr::getInstance()->createGPUShader(c.name);
    ASSERT_NE(s, nullptr);
    // Asking again for an existing name must return the same shader.
    EXPECT_EQ(tvGPUShaderMgr::getInstance()->createGPUShader(c.name), s) << "one shader per name";
    ASSERT_EQ(s->loadVertexShaderFromFile(c.vp), 0) << s->getVertexShaderLog();
    ASSERT_EQ(s->loadPixelShaderFromFile(c.fp), 0) << s->getPixelShaderLog();
    // The binding is requested before bind(), and the check below expects location 1 to be in
    // effect after the link.
    s->bindAttributeLocation("vTangent", 1);
    ASSERT_EQ(s->bind(), 0);
    for (auto& [sampler, unit] : c.samplers) {
      EXPECT_EQ(s->setSampler(sampler, unit), 0) << c.name << " " << sampler;
      GLint value = -1;
      // The uniform is read back from GL to confirm setSampler set it on this program.
      glGetUniformiv(s->getProgram(), glGetUniformLocation(s->getProgram(), sampler), &value);
      EXPECT_EQ(value, unit);
    }
    if (std::string(c.name) == "BumpMappingShader") {
      EXPECT_EQ(glGetAttribLocation(s->getProgram(), "vTangent"), 1) << "bound before the relink";
    }
    s->unbind();
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // After unbind no program is current.
    EXPECT_EQ(current, 0);
  }
}

TEST_F(EngineGlTest, ShaderErrorsComeBackAsReadableText) {
  tvGpuShader* s = tvGPUShaderMgr::getInstance()->createGPUShader("broken");
  // A missing file returns 1, and the log names the path.
  EXPECT_EQ(s->loadVertexShaderFromFile("data/no_such_shader.vp"), 1);
  EXPECT_NE(std::string(s->getVertexShaderLog()).find("no_such_shader.vp"), std::string::npos);

  std::string bad_vp = writeTemp("bad.vp", "#version 110\nvoid main() { gl_Position = undeclared_thing; }\n");
  EXPECT_EQ(s->loadVertexShaderFromFile(bad_vp.c_str()), 1);
  // The compiler's log must quote the undeclared identifier.
  EXPECT_NE(std::string(s->getVertexShaderLog()).find("undeclared_thing"), std::string::npos)
      << s->getVertexShaderLog();

  std::string good_vp = writeTemp("good.vp", "#version 110\nvarying vec2 uv;\nvoid main() { gl_Position = ftransform(); uv = vec2(0.0); }\n");
  std::string bad_fp = writeTemp("bad.fp", "#version 110\nvoid main() { gl_FragColor = vec4(1.0) }\n");
  ASSERT_EQ(s->loadVertexShaderFromFile(good_vp.c_str()), 0);
  // A missing semicolon fails the compile with a log of some length.
  EXPECT_EQ(s->loadPixelShaderFromFile(bad_fp.c_str()), 1);
  EXPECT_GT(std::strlen(s->getPixelShaderLog()), 10u);
  // A varying the vertex program does not write only fails at the link.
  std::string link_fp = writeTemp("link.fp", "#version 110\nvarying vec3 never_written;\nvoid main() { gl_FragColor = vec4(never_written, 1.0); }\n");
  // Either outcome is accepted; only when loading fails must the log mention the link.
  int link = s->loadPixelShaderFromFile(link_fp.c_str());
  if (link != 0) {
    EXPECT_NE(std::string(s->getPixelShaderLog()).find("link"), std::string::npos);
  }
  // An unknown sampler name returns 1.
  EXPECT_EQ(s->setSampler("nothing_here", 0), 1);
  std::string binary = writeTemp("binary.fp", "#version 110\n");
  binary += "";
  std::FILE* f = std::fopen(binary.c_str(), "ab");
  std::fputc(0, f);
  std::fclose(f);
  // A file holding a version line followed by a NUL byte is refused.
  EXPECT_EQ(s->loadPixelShaderFromFile(binary.c_str()), 1);
  tvGPUShaderMgr::getInstance()->destroyGPUShader(s);
}

// Paths that name no readable text never reach the compiler as an empty
// program: each is refused with its reason, and a FIFO does not block.
TEST_F(EngineGlTest, ShaderPathsThatAreNoReadableFileAreRefusedWithTheReason) {
  const std::string dir = "/tmp/swirl-engine-shader-dir.vp";
  const std::string fifo = "/tmp/swirl-engine-shader-fifo.vp";
  ::rmdir(dir.c_str());
  ::unlink(fifo.c_str());
  // Both setup calls must succeed; leftovers from an earlier run were removed just before.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir, "is not a regular file"},
      {fifo, "is not a regular file"},
      {"/proc/self/mem", "cannot read /proc/self/mem: Input/output error"},  // a regular file whose read fails
  };
  tvGpuShader* s = tvGPUShaderMgr::getInstance()->createGPUShader("unreadable");
  for (const Case& c : cases) {
    // Under POSIX, opening a FIFO for reading with no writer blocks. So this FIFO case returning
    // at all shows the loader refuses it without waiting.
    EXPECT_EQ(s->loadVertexShaderFromFile(c.path.c_str()), 1) << c.path;
    // Both loaders must report the same reason text for each path.
    EXPECT_NE(std::string(s->getVertexShaderLog()).find(c.reason), std::string::npos) << s->getVertexShaderLog();
    EXPECT_EQ(s->loadPixelShaderFromFile(c.path.c_str()), 1) << c.path;
    EXPECT_NE(std::string(s->getPixelShaderLog()).find(c.reason), std::string::npos) << s->getPixelShaderLog();
  }
  tvGPUShaderMgr::getInstance()->destroyGPUShader(s);
  ::rmdir(dir.c_str());
  ::unlink(fifo.c_str());
}
