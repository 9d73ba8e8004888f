// Each game program's wizard, as the program opens it: it names the disc that program installs
// and the program that plays the other one. Built once with each program's game library.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "headless_imgui.h"
#include "rex/runtime.h"
#include "tarnwell_features.h"
#include "tarnwell_iso_installer/acquire_wizard_dialog.h"

namespace tarnwell::testing {
namespace {

TEST(WizardTextTest, NamesThisProgramsDiscAndTheProgramOfTheOther) {
#ifdef TW_BUILD_USA
  const std::string idle =
      "Select the disc image dumped from your copy of the game (USA release; the Europe/PAL disc "
      "is played by tarnwell). Extraction needs ~5.5 GiB of free space.";
#else
  const std::string idle =
      "Select the disc image dumped from your copy of the game (Europe/PAL release; the USA disc "
      "is played by tarnwell_usa). Extraction needs ~5.5 GiB of free space.";
#endif
  rex::PathConfig paths;
  paths.game_data_root = "/games/tarnwell/assets";
  std::unique_ptr<AcquireWizardDialog> dialog(OpenInstaller(nullptr, paths, {}));
  HeadlessImGui imgui;
  EXPECT_EQ(imgui.FrameText(*dialog),
            "Tarnwell - Game Data\n"
            "This port needs the game files from your own legally-owned Xbox 360 copy of "
            "Tarnwell. Select your disc image (.iso) and its contents will be extracted here - "
            "nothing else to do.\n"
            "Install directory: /games/tarnwell/assets\n" +
                idle + "\n[ Select disc image... ]\n");
}

}  // namespace
}  // namespace tarnwell::testing
