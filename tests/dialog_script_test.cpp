// The Windows build's dialog resources are written from the dialogs' control
// tables: the committed script must be exactly what the tables give, so the
// two can never drift apart. TESSALOOM_WRITE_DIALOG_SCRIPT=1 rewrites it.
#include "modes/config_dialog.h"
#include "platform/dialog_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

const std::string scriptPath = std::string(TESSALOOM_SOURCE_DIR) + "/platform/win32/dialogs.rc";

std::string scriptFromTables() {
  std::string script = dialogScriptHeader;
  for (int resource : {346, 347, 348}) script += dialogScript(*dialogTemplate(resource));
  return script;
}

TEST(DialogScript, TheCommittedResourcesAreTheTables) {
  std::string expected = scriptFromTables();
  if (const char* write = std::getenv("TESSALOOM_WRITE_DIALOG_SCRIPT"); write && std::string(write) == "1")
    std::ofstream(scriptPath, std::ios::binary) << expected;
  std::ifstream file(scriptPath, std::ios::binary);
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), expected) << "run this test with TESSALOOM_WRITE_DIALOG_SCRIPT=1 to write " << scriptPath;
}

TEST(DialogScript, ControlsKeepTheirKindsAndOneRadioGroup) {
  std::string dynamics = dialogScript(*dialogTemplate(347));
  EXPECT_NE(dynamics.find("347 DIALOG 0, 0, 355, 174\n"), std::string::npos);
  // A close button, which the dialog manager turns into Cancel.
  EXPECT_NE(dynamics.find("STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"), std::string::npos);
  EXPECT_NE(dynamics.find("CONTROL \"\", 1017, \"msctls_trackbar32\", TBS_HORZ | TBS_NOTICKS | TBS_BOTH"),
            std::string::npos);
  EXPECT_NE(dynamics.find("AUTORADIOBUTTON \"Bouncing\", 1016, 234, 116, 44, 11, WS_GROUP | WS_TABSTOP\n"),
            std::string::npos);
  EXPECT_NE(dynamics.find("AUTORADIOBUTTON \"Tumbling\", 1013, 294, 116, 41, 11\n"), std::string::npos);
  EXPECT_NE(dynamics.find("COMBOBOX 1014, 231, 23, 108, 104, CBS_DROPDOWNLIST"), std::string::npos);
  // A checkbox after the radio buttons starts a group of its own.
  EXPECT_NE(dynamics.find("AUTOCHECKBOX \"Smooth edges\", 1019, 193, 140, 80, 10, WS_GROUP | WS_TABSTOP\nEND"),
            std::string::npos)
      << dynamics;

  DialogControl quote{-1, ControlKind::Label, "say \"hi\"", 1, 2, 3, 4};
  DialogTemplate layout{9, "a \"b\"", 10, 20, &quote, 1};
  std::string script = dialogScript(layout);
  EXPECT_NE(script.find("CAPTION \"a \"\"b\"\"\"\n"), std::string::npos) << script;
  EXPECT_NE(script.find("LTEXT \"say \"\"hi\"\"\", -1, 1, 2, 3, 4\n"), std::string::npos) << script;
}

}  // namespace
