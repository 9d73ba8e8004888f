// The fuzzer links the reader without the runtime library: its log lines
// go nowhere.
#include "rex/logging.h"

namespace rex {

LogCategoryId RegisterLogCategory(std::string_view) { return 0; }
spdlog::logger* GetLoggerRaw(LogCategoryId) { return nullptr; }
void FlushLogging() {}

}  // namespace rex
