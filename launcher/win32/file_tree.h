// Folder trees through the wide-character Win32 file calls: creating,
// removing and copying without following links or junctions.
#pragma once

#include <string>

namespace launcher {

// `folder` + "\" + `name`.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

bool IsFile(const std::wstring& path);
bool IsFolder(const std::wstring& path);

// Creates the folder and its missing parents; errors are left to the caller's
// next step, which fails on its own.
void CreateFolders(const std::wstring& path);

// Removes the folder with everything in it; a link or junction inside is
// removed itself, never what it points to. Errors are ignored.
void RemoveTree(const std::wstring& path);

// Copies everything beneath `source` into `destination`, replacing files,
// leaving out the top-level item named `excluded` (exact, case-sensitive;
// empty leaves out nothing) and passing over links, junctions and folders it
// may not open. On failure `error` names the file or folder.
bool CopyTreeExcept(const std::wstring& source, const std::wstring& destination,
                    const std::wstring& excluded, std::wstring& error);

}  // namespace launcher
