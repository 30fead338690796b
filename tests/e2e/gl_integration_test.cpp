// TrivondM7 draws nothing with OpenGL: on an X display it leaves out the GL
// integration of Qt's xcb platform, and the GL libraries with it, unless its
// environment names one; a QT_XCB_GL_INTEGRATION that is set, even empty, is
// Qt's to follow.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.hpp"
#include "tests/support/mapped_files.hpp"

namespace {

struct GlCase {
  const char* name;
  /// The value of QT_XCB_GL_INTEGRATION; nothing: not set at all.
  std::optional<std::string> setting;
  bool loaded;
};

const GlCase gl_cases[] = {
  {"not set", std::nullopt, false},
  {"GLX asked for", "xcb_glx", true},
  // Set but empty: Qt's own choice, which loads one.
  {"set empty", "", true},
};

using GlIntegration = EndToEnd;

TEST_P(GlIntegration, IsLoadedOnlyWhenTheEnvironmentNamesOne) {
  provision_key_with_pin("Tr1vond");
  start_service();
  // The case that sets nothing must not inherit a setting of the test's own.
  unsetenv("QT_XCB_GL_INTEGRATION");
  for (const GlCase& c : gl_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env;
    if (c.setting)
      env.push_back("QT_XCB_GL_INTEGRATION=" + *c.setting);
    DesktopProgram& desktop = start_program(env);
    sign_in("Tr1vond");
    // The OTP page shows its first code (the page clears the display once
    // before it): the window is drawn as the user sees it.
    ASSERT_TRUE(desktop.wait_for_line("set done", bound)) << desktop.output();
    ASSERT_TRUE(desktop.wait_for_line("set done", bound)) << desktop.output();
    const std::optional<bool> loaded = has_xcb_gl_integration(desktop.pid());
    ASSERT_TRUE(loaded) << "TrivondM7 has ended:\n" << desktop.output();
    EXPECT_EQ(*loaded, c.loaded);
    ASSERT_TRUE(desktop.close(bound)) << desktop.output();
  }
}

// The key's mode plays no part in what the program loads.
INSTANTIATE_TEST_SUITE_P(KeyModes, GlIntegration, ::testing::Values(KeyMode::software),
                         mode_name);

} // namespace
