// Numeric resource ids of PlayTarnwell.exe, shared by the .rc file and the code.
#pragma once

#define IDI_APP_ICON 101
#define IDR_BACKGROUND_PNG 200
#define IDR_LOGO_PNG 201
