// The output folder of device recordings, kept in "path.txt" (UTF-16 with a
// byte-order mark) in the application-support folder, and the next free
// output file name in it. Used on the main thread.
#pragma once

#include <optional>
#include <string>

class SaveFolder {
 public:
  SaveFolder();
  // For tests: the folder file at `filePath`.
  explicit SaveFolder(std::string filePath);

  void setExtName(const std::string& ext) { m_ext = ext; }
  // Writes `folder` to "path.txt" atomically; a failure is ignored.
  void writeFolder(const std::string& folder) const;
  // The folder from "path.txt"; when it is missing or unreadable, the music
  // folder, which is then written back.
  std::string readFolder() const;
  // folder/"audio recording".ext, or the first free folder/"audio recording(n)".ext.
  std::string outFileName();

  const std::string& folder() const { return m_folder; }
  const std::string& fileName() const { return m_file; }
  const std::string& extName() const { return m_ext; }
  const std::string& filePath() const { return m_filePath; }

 private:
  std::string m_folder;
  std::string m_file;
  std::string m_ext;
  std::string m_filePath;
};
