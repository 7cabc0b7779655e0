/*
 * Turns what the caller has already found out into sentences and findings; no file, port or
 * program is looked up here, and only SenderFinding picks the verdict itself.
 */
#include "platform/common/host_check_words.h"

#include <string>

#include "platform/common/line_options.h"
#include "platform/common/log_line.h"

std::string PortCheckLabel(int port) {
  // PortLabel counts ports from 1, while `port` counts from 0.
  return PortLabel(port + 1) + ": ";
}

Finding PortFinding(Verdict verdict, int port, std::string_view value, std::string_view what) {
  // LineVariable adds the 1 itself, so it gets `port` as it is.
  const std::string setting =
      value.empty() ? LineVariable(port) + " unset" : LineVariable(port) + "=" + std::string(value);
  return {verdict, PortCheckLabel(port) + setting + ": " + std::string(what)};
}

std::string HandedDownWords(std::string_view kind) {
  return "a " + std::string(kind) + " the BBS hands down at each call (not checked here)";
}

std::string DosPathIs(std::string_view dos_path, std::string_view host_path) {
  return std::string(dos_path) + " is " + std::string(host_path);
}

std::string ProgramNotFound(std::string_view program, std::string_view path_not_found) {
  // A slash, backslash or colon anywhere makes it a path, so "C:SH.EXE" gets the host's words.
  const bool bare = program.find_first_of("/\\:") == std::string_view::npos;
  return bare ? "not found on PATH" : std::string(path_not_found);
}

Finding SenderFinding(const std::string& sender, std::string_view note) {
  // `note` is dropped here, as there is no path for it to follow.
  if (sender.empty()) {
    return {Verdict::Problem, "qu_send: not found on PATH nor beside COMSPEC's program"};
  }
  return {Verdict::Ok, "qu_send: " + sender + std::string(note)};
}
