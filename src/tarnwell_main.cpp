// Process entry of the game program.
#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rex/core_log.h"
#include "rex/cvar.h"
#include "rex/logging.h"
#include "rex/ui/sdl_windowed_app_context.h"
#include "tarnwell_app.h"

namespace {

// The steps of the SDK's windowed entry. On Linux the arguments arrive as
// UTF-8 bytes already, so there is no wide command line to convert and no COM
// apartment to enter.
int WindowedAppMain(int argc, char** argv) {
  const std::vector<std::string> positional = rex::cvar::Init(argc, argv);
  rex::cvar::ApplyEnvironment();
  rex::InitLoggingEarly();

  rex::ui::SDLWindowedAppContext app_context;
  if (!app_context.Initialize()) {
    return 1;
  }

  std::unique_ptr<rex::ui::WindowedApp> app = GetTarnwellAppCreator()(app_context);

  std::map<std::string, std::string> options;
  const std::vector<std::string>& names = app->GetPositionalOptions();
  for (std::size_t i = 0; i < positional.size(); ++i) {
    if (i < names.size()) {
      options.emplace(names[i], positional[i]);
    } else {
      // A word the player meant for a setting ("--tw_skip_intro=menu logos") would otherwise
      // vanish without a trace.
      rex::corelog::Warning("Command line: '{}' is taken by no setting; ignored", positional[i]);
    }
  }
  app->SetParsedPositionalOptions(std::move(options));

  int exit_code = 1;
  if (app->OnInitialize()) {
    exit_code = app_context.RunMainMessageLoop();
  }

  app_context.ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
  app.reset();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past a limit on the size of files (ulimit -f) then fails with EFBIG, which every
  // writer names in the player's words as it names a full disk, instead of the signal ending the
  // game without one.
  signal(SIGXFSZ, SIG_IGN);
  return WindowedAppMain(argc, argv);
}
