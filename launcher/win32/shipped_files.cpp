#include "shipped_files.h"

namespace launcher {

namespace {
std::wstring music_file_path;
}  // namespace

// The executable carries no icon sets or textures yet, so there is nothing to write.
void WriteShippedFiles() {}

// No music resource is supplied, so no file is extracted.
void ExtractMusicResource() {}

void StartMusic() {}

std::wstring& MusicFilePath() { return music_file_path; }

}  // namespace launcher
