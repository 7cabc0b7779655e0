// What the transfer tests share: files to send, held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_pattern.h"
#include "ymodem.h"

// Names and contents.
using Files = std::vector<std::pair<std::string, std::string>>;

// Lists `files` for `sender`, all modified at `mtime_s`, and keeps their
// contents in `contents` for a MemorySource to hand out.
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

// Files in memory for a sender's source, with one fault to order, and a
// record of what the sender asked of it.
struct MemoryFiles {
  enum class Fault {
    None,
    NoOpen,     // the file cannot be opened
    ReadFails,  // reads from `fault_at` on fail
    Shrinks,    // once opened, the file is cut to `fault_at` bytes
    Grows,      // once opened, the file grows to `fault_at` bytes
  };
  std::vector<std::string> contents;
  std::size_t fault_file = 0;
  Fault fault = Fault::None;
  std::size_t fault_at = 0;
  // "open 0", "read 0 1024" (offset, most wanted), "close"; a call out of
  // turn is recorded as "read while closed" or "close while closed".
  std::vector<std::string> calls;
  bool is_open = false;
  std::string open_content;  // of the file open, as it is now
};

inline SendSource MemorySource(MemoryFiles& files) {
  SendSource source;
  source.open = [&files](std::size_t index, std::int64_t& size) {
    files.calls.push_back("open " + std::to_string(index));
    if (index >= files.contents.size()) return false;
    const bool faulty = index == files.fault_file;
    if (faulty && files.fault == MemoryFiles::Fault::NoOpen) return false;
    files.is_open = true;
    files.open_content = files.contents[index];
    size = static_cast<std::int64_t>(files.open_content.size());
    if (faulty && files.fault == MemoryFiles::Fault::Shrinks) {
      files.open_content.resize(files.fault_at);
    }
    if (faulty && files.fault == MemoryFiles::Fault::Grows) {
      files.open_content.resize(files.fault_at, '+');
    }
    return true;
  };
  source.read = [&files](std::int64_t offset, std::size_t max, std::string& bytes) {
    if (!files.is_open) {
      files.calls.push_back("read while closed");
      return false;
    }
    files.calls.push_back("read " + std::to_string(offset) + " " + std::to_string(max));
    const auto at = static_cast<std::size_t>(offset);
    if (files.fault == MemoryFiles::Fault::ReadFails && at >= files.fault_at) return false;
    bytes = at < files.open_content.size() ? files.open_content.substr(at, max) : "";
    return true;
  };
  source.close = [&files] {
    files.calls.push_back(files.is_open ? "close" : "close while closed");
    files.is_open = false;
  };
  return source;
}
