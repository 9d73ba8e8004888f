// Files the launcher carries as resources, and its background music.
#pragma once

#include <string>

namespace launcher {

// Writes the shipped prompt icons and textures into missing folders.
void WriteShippedFiles();
// Extracts the music resource to a temporary file and sets MusicFilePath.
void ExtractMusicResource();
// Starts looping playback of MusicFilePath.
void StartMusic();
// Path of the extracted music file, or empty; the shutdown deletes the file.
std::wstring& MusicFilePath();

}  // namespace launcher
