// The host settings' words that are the same on every real host (the
// simulated host has its own): the ports' mapping for the log's start line,
// and the log's check.
#include <string>

#include "platform/common/line_options.h"
#include "platform/host_check.h"
#include "platform/host_check_host.h"

namespace {

constexpr int PortCount = 4;

}  // namespace

std::string PortMapping() {
  std::string mapping;
  for (int port = 0; port < PortCount; ++port) {
    if (!mapping.empty()) mapping += ' ';
    const std::string value = HostSettingValue(LineVariable(port));
    mapping += "COM" + std::to_string(port + 1) + "=" + (value.empty() ? "stdio" : value);
  }
  return mapping;
}

Finding CheckLog() {
  const std::string path = HostSettingValue("QU_LOG");
  if (path.empty()) return {Verdict::Info, "QU_LOG unset: no log is kept"};
  const std::string label = "QU_LOG=" + path + ": ";
  const LogPlace place = HostLogPlace(path);
  if (!place.problem.empty()) return {Verdict::Problem, label + place.problem};
  if (place.exists) return {Verdict::Ok, label + "writable"};
  if (!place.directory_exists) {
    return {Verdict::Problem, label + "its directory " + place.directory + " does not exist"};
  }
  return {Verdict::Ok, label + "not there yet; the first run makes it"};
}
