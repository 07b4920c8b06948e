/*
 * Finds the next free path for a recording: the folder comes from a small text file, and a taken
 * name gets a number. outFileName reads the folder anew on each call, so what writeFolder stored
 * applies to the next recording. The extension has to be set with setExtName first, or the path
 * ends in a bare dot.
 */
#include "SaveFolder.h"

#include "ConstString.h"
#include "PropertyList.h"
#include "TextEncoding.h"
#include "Tool.h"

#include <filesystem>

namespace {
// "path.txt" holds one folder path; anything larger is not ours.
constexpr size_t kMaxFolderFileSize = kPlistMaxFileSize;
}  // namespace

SaveFolder::SaveFolder() : SaveFolder(Tool::appSupportPath() + "/path.txt") {}

SaveFolder::SaveFolder(std::string filePath)
    : m_file(audioRecording), m_filePath(std::move(filePath)) {}

void SaveFolder::writeFolder(const std::string& folder) const {
  if (folder.empty()) return;
  auto bytes = encodeUtf16WithBom(folder);
  if (bytes) writeFileAtomically(m_filePath, *bytes);
}

std::string SaveFolder::readFolder() const {
  std::string bytes;
  const FileRead read = readFileBytes(m_filePath, kMaxFolderFileSize, &bytes);
  if (read == FileRead::Read) {
    if (auto text = decodeTextWithBom(bytes)) return *text;
  }
  // keepUnreadable has to run before writeFolder below, which replaces the file with the default
  // folder.
  if (read != FileRead::Missing) keepUnreadable(m_filePath);
  std::string folder = Tool::musicDefaultPath();
  writeFolder(folder);
  return folder;
}

std::string SaveFolder::outFileName() {
  m_folder = readFolder();
  const std::string stem = m_folder + "/" + m_file;
  std::string candidate = stem + "." + m_ext;
  std::error_code ec;
  // A dangling link counts as taken: writing there would follow it.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
    candidate = stem + "(" + std::to_string(n) + ")." + m_ext;
  return candidate;
}
