// What the transfer tests share: files to send, held in memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ymodem.h"

// Names and contents.
using Files = std::vector<std::pair<std::string, std::string>>;

// `size` bytes of every value, the same for the same seed.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Lists `files` for `sender`, all modified at `mtime_s`, and keeps their
// contents in `contents` for its read_file to hand out.
inline void ListFiles(const Files& files, std::int64_t mtime_s, YmodemSender& sender,
                      std::vector<std::string>& contents) {
  for (const auto& [name, content] : files) {
    SendFile file;
    file.name = name;
    file.size = static_cast<std::int64_t>(content.size());
    file.mtime_s = mtime_s;
    sender.files.push_back(file);
    contents.push_back(content);
  }
}
