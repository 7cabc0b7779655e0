// Shared by the icon tests: what the door sends while it loads, checks and
// offers icons, spelled out, and a caller's terminal that answers file
// queries and the update offer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_host.h"

namespace icons_test {

// The text window's status while the icon list is built.
inline const std::string LoadingLines =
    "!|c0A\r\n"
    "!|S0107\r\n"
    "!|Y01000400\r\n"
    "!|@2F1HLoading ICON's, please wait...\r\n";

// The status after every icon the caller already holds as it is.
inline const std::string AllUpToDateLines =
    "!|B0C1IHC2P\r\n"
    "!|@2F1HAll ICON's up to date.\r\n";

// The update offer: its status, then the two buttons.
inline const std::string OfferLines =
    "!|B0C1IHC2P\r\n"
    "!|@2F1HYour ICON's need updated.\r\n"
    "!|1B2S0P0201DY060F030A020300060903000000\r\n"
    "!|Y02000500\r\n"
    "!|1U3F5E00002D00<>Update now<>u^M\r\n"
    "!|1B2S0P0201DY06050C07080C0006040C000000\r\n"
    "!|1UA65E00002B00<>Skip update<>s^M\r\n";

// Reset windows and the block-transfer request the sender's download follows.
inline const std::string TransferLines =
    "!|*\r\n"
    "!|9\x1b"
    "05040000<>\r\n";

// The caller's RIPscrip terminal: it reads every line the door sends and
// answers the detection query, the file queries (from `replies`; a name it
// does not hold gets "0") and the offer's buttons.
struct Terminal {
  std::map<std::string, std::string> replies;
  std::string line_end = "\r";
  std::string rip_answer = "RIPSCRIP015410";
  std::string offer_answer = "u";
  std::vector<std::string> queries;  // names asked for, in order
  // Reply bytes still unread by the door when each query arrived.
  std::vector<std::size_t> unread_at_query;
  std::string partial;

  void Attach() {
    sim::Line().on_sent = [this](std::uint8_t byte) { Take(static_cast<char>(byte)); };
  }

  void Take(char byte) {
    partial += byte;
    if (partial.size() < 2 || partial.compare(partial.size() - 2, 2, "\r\n") != 0) return;
    const std::string line = partial.substr(0, partial.size() - 2);
    partial.clear();
    constexpr std::string_view Query = "!|1F030000";
    if (line == "RIP?\x1b[!") {
      sim::Receive(rip_answer);
    } else if (line.rfind(Query, 0) == 0) {
      const std::string name = line.substr(Query.size());
      queries.push_back(name);
      unread_at_query.push_back(sim::Line().incoming.size());
      const auto found = replies.find(name);
      sim::Receive((found == replies.end() ? std::string("0") : found->second) + line_end);
    } else if (line.rfind("!|1U", 0) == 0 && line.find("<>Skip update<>") != std::string::npos) {
      sim::Receive(offer_answer + line_end);
    }
  }
};

}  // namespace icons_test
