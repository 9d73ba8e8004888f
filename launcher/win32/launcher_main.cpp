// PlayTarnwell.exe: the wide-character Windows entry point.
#include <windows.h>

#include "startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  return launcher::LauncherMain(instance, show_command);
}
