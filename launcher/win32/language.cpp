#include "language.h"

namespace launcher {

// The interface has no translation table yet: the language stays English.
void ChooseLanguage() {}

// Nothing to record while the language cannot be chosen.
void SaveLanguage() {}

}  // namespace launcher
