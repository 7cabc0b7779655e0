// Shared by the icon tests: what the door sends while it loads, checks and
// offers icons, spelled out, and a caller's terminal that answers file
// queries and the update offer.
#pragma once

#include <algorithm>
#include <cstddef>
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
    "05040000<>\r";

// The caller's RIPscrip terminal: it reads every line the door sends and
// answers the detection query, the file queries (from `replies`; a name it
// does not hold gets "0") and the offer's buttons. Its answers can come a
// round trip later, their bytes spread out in time.
struct Terminal {
  std::map<std::string, std::string> replies;
  std::string line_end = "\r";
  std::string rip_answer = "RIPSCRIP015410";
  std::string offer_answer = "u";
  int round_trip_ms = 0;  // a reply arrives this long after its query
  int byte_gap_ms = 0;    // and each of its bytes this long after the one before
  // File queries answered before the terminal stalls and answers no more.
  std::size_t queries_answered = SIZE_MAX;
  std::vector<std::string> queries;  // names asked for, in order
  // Reply bytes still unread by the door when each query arrived.
  std::vector<std::size_t> unread_at_query;
  // Queries the door had sent and not yet read the reply to, this one
  // included, and the bytes those queries' lines took, when each arrived.
  std::vector<std::size_t> in_flight_at_query;
  std::vector<std::size_t> unanswered_bytes_at_query;
  std::string partial;
  std::size_t answered_bytes = 0;             // every byte this terminal sent
  std::vector<std::size_t> reply_ends;        // where each reply ends in them
  std::vector<std::size_t> query_line_bytes;  // each query's lines, line ends included
  std::size_t bytes_since_query = 0;
  std::uint64_t last_arrival_ms = 0;

  void Attach() {
    sim::Line().on_sent = [this](std::uint8_t byte) { Take(static_cast<char>(byte)); };
  }

  void Answer(const std::string& text) {
    std::uint64_t at = std::max(sim::ClockMs() + round_trip_ms, last_arrival_ms);
    for (char c : text) {
      sim::ReceiveAt(at, std::string(1, c));
      last_arrival_ms = at;
      at += byte_gap_ms;
    }
    answered_bytes += text.size();
  }

  // Replies the door has read to their end.
  std::size_t RepliesRead() const {
    const std::size_t read = answered_bytes - sim::Line().incoming.size();
    std::size_t count = 0;
    while (count < reply_ends.size() && reply_ends[count] <= read) ++count;
    return count;
  }

  void Take(char byte) {
    partial += byte;
    ++bytes_since_query;
    if (partial.size() < 2 || partial.compare(partial.size() - 2, 2, "\r\n") != 0) return;
    const std::string line = partial.substr(0, partial.size() - 2);
    partial.clear();
    constexpr std::string_view Query = "!|1F030000";
    if (line == "RIP?\x1b[!") {
      Answer(rip_answer);
    } else if (line.rfind(Query, 0) == 0) {
      const std::string name = line.substr(Query.size());
      queries.push_back(name);
      unread_at_query.push_back(sim::Line().incoming.size());
      query_line_bytes.push_back(bytes_since_query);
      bytes_since_query = 0;
      const std::size_t read = RepliesRead();
      in_flight_at_query.push_back(queries.size() - read);
      std::size_t unanswered = 0;
      for (std::size_t i = read; i < queries.size(); ++i) unanswered += query_line_bytes[i];
      unanswered_bytes_at_query.push_back(unanswered);
      if (queries.size() > queries_answered) return;
      const auto found = replies.find(name);
      Answer((found == replies.end() ? std::string("0") : found->second) + line_end);
      reply_ends.push_back(answered_bytes);
    } else if (line.rfind("!|1U", 0) == 0 && line.find("<>Skip update<>") != std::string::npos) {
      Answer(offer_answer + line_end);
    }
  }
};

}  // namespace icons_test
