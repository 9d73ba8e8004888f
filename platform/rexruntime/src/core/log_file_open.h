// Opening the log file so that each start's log is its own: two games running at once never
// write one file, the logs of earlier runs are moved aside and never lost, and a log that cannot
// be moved aside is left whole while the new run writes a name of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rex {

struct OpenedLogFile {
  int fd = -1;                     // -1: not opened, `error` says why
  std::filesystem::path path;      // the file written, which may be another name than asked for
  int error = 0;                   // errno of the failure
  std::vector<std::string> notes;  // what the new log should say about how it was chosen
};

// Opens `path` for appending, holding it as the running game's log until the descriptor is
// closed. With `keep_earlier_runs` (the app's own log in the log folder, <app>.log), the earlier
// runs' logs move to <app>.1.log up to <app>.<kept>.log first, the oldest being dropped unless a
// running game still writes it. When a log of the settings is another running game's, or the
// app's own cannot be moved aside, the log is <stem>-<n><ext> beside it, the first such name
// that is free. `own_fd` is the caller's open log, which counts as no other game's.
OpenedLogFile OpenLogFile(const std::filesystem::path& path, bool keep_earlier_runs, int kept,
                          int own_fd);

}  // namespace rex
