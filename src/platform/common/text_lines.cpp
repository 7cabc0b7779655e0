// The line rules of dos_files.h, on text in memory and on a text file read a
// block at a time through the host (dos_files_host.h), and what every host's
// text files do alike.
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_note.h"
#include "platform/program.h"

namespace {

constexpr char Cr = 13;
constexpr char CtrlZ = 26;

// The next byte of the file without taking it; -1 at its end. Reads the
// next block when the last one is used up.
int PeekByte(TextFile& file) {
  while (file.block_position == file.block_length) {
    if (file.at_end) return -1;
    file.block_start += file.block_length;
    file.block_length = HostReadTextBlock(file);
    file.block_position = 0;
    if (file.block_length == 0) file.at_end = true;
  }
  return static_cast<unsigned char>(file.block[file.block_position]);
}

// One line by the rules of dos_files.h from any bytes: `peek` gives the
// next byte (0 to 255) without taking it, or -1 at their end; `take` takes
// it. `uncut` comes with the line's start and gets the rest of it.
template <typename Peek, typename Take>
ShortString TakeLine(Peek peek, Take take, UncutLine& uncut) {
  ShortString line;
  uncut.length = 0;
  uncut.bare_lf_at.reset();
  for (;;) {
    const int c = peek();
    // Ctrl-Z is the end of the file: it stays, and every later line is empty.
    if (c < 0 || c == CtrlZ) {
      uncut.past_end = uncut.length == 0;
      return line;
    }
    take();
    if (c == Cr) {
      if (peek() == '\n') take();
      uncut.past_end = false;
      return line;
    }
    if (c == '\n' && !uncut.bare_lf_at) uncut.bare_lf_at = uncut.length;
    ++uncut.length;
    line += static_cast<char>(c);  // past 255 characters the rest of the line is skipped
  }
}

}  // namespace

ShortString TakeTextLine(std::string_view content, std::size_t& position) {
  UncutLine uncut;
  return TakeTextLine(content, position, uncut);
}

ShortString TakeTextLine(std::string_view content, std::size_t& position, UncutLine& uncut) {
  uncut.start = position;
  return TakeLine(
      [&] {
        return position < content.size() ? static_cast<unsigned char>(content[position]) : -1;
      },
      [&] { ++position; }, uncut);
}

ShortString ReadTextLine(TextFile& file) {
  UncutLine uncut;
  return ReadTextLine(file, uncut);
}

ShortString ReadTextLine(TextFile& file, UncutLine& uncut) {
  if (file.handle < 0 || file.writing) FatalIoError(DosError::FileNotOpen, file.name);
  uncut.start = file.block_start + file.block_position;
  return TakeLine([&] { return PeekByte(file); }, [&] { ++file.block_position; }, uncut);
}

void WriteTextLine(TextFile& file, const ShortString& line) {
  if (file.handle < 0 || !file.writing) FatalIoError(DosError::FileNotOpen, file.name);
  std::string bytes(line.View());
  bytes += "\r\n";
  HostWriteText(file, bytes);
}

void EraseFile(const ShortString& dos_path) {
  std::string why;
  if (const int error = RemoveFile(dos_path, &why); error != DosError::None) {
    if (!why.empty()) HostNote(why);
    FatalIoError(error, dos_path.View());
  }
}

void StartTextFile(TextFile& file, const ShortString& dos_path, bool writing) {
  file.name = dos_path.Str();
  file.writing = writing;
  file.block_length = 0;
  file.block_position = 0;
  file.block_start = 0;
  file.at_end = false;
}

std::string TextFileHostPath(const ShortString& dos_path) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.View(), host_path); error != DosError::None) {
    FatalIoError(error, dos_path.View());
  }
  return host_path;
}

void FailOnLeftover(const TextFile& file, const std::string& host_path, const std::string& why,
                    int dos_error) {
  HostNote(file.name + " (" + host_path + ") is left from before and " + why +
           ": remove it by hand; no icons can be sent until then");
  FatalIoError(dos_error, file.name);
}

std::string HostCauseText(std::string_view dos_name, std::string_view host_path,
                          std::string_view doing, std::string_view cause) {
  std::string text(dos_name);
  text += " (";
  text += host_path;
  text += ") cannot be ";
  text += doing;
  text += ": ";
  text += cause;
  return text;
}

void FailWithHostCause(int dos_error, std::string_view dos_name, std::string_view host_path,
                       std::string_view doing, std::string_view cause) {
  HostNote(HostCauseText(dos_name, host_path, doing, cause));
  FatalIoError(dos_error, dos_name);
}

int RefuseLock(int dos_error, std::string_view dos_path, std::string_view host_path,
               std::string_view cause) {
  HostNote(HostCauseText(dos_path, host_path, "locked", cause) +
           "; no update can be sent until it is a file that every node may lock");
  return dos_error;
}
