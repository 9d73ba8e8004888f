#include "update_helper.h"

namespace launcher {

// Installing is not supported yet: the helper aborts without touching anything.
int ApplyUpdate(const std::wstring& archive_path, const std::wstring& install_folder,
                uint32_t launcher_process_id) {
  return 1;
}

}  // namespace launcher
