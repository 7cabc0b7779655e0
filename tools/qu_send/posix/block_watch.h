// Following a YMODEM batch on its way from the sender to the line, to tell
// the door how far it has got: which file goes, how many of its bytes. The
// relay hands over every byte sb writes; the watch reads the packets in
// them (SOH or STX, block number, its complement, 128 or 1024 bytes, the
// CRC or checksum) and the EOT that ends each file. Block 0 of each file
// names it and gives its size; a block sent again after a NAK counts once.
// The receiver's ACK of a file's EOT says that the file reached it whole.
// Bytes that do not make a packet are passed over: the watch only informs.
//
//   BlockWatch         the state of one batch
//   WatchSenderBytes   feeds what sb wrote
//   WatchReceiverByte  feeds what the receiver sent: its start byte ('C' or
//                      'G' mean CRC packets, NAK means checksum packets),
//                      and the ACK of each file's end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct BlockWatch {
  // What the batch has come to.
  int file = 0;  // the file under way, counted from 1; 0 before the first
  std::string name;
  std::int64_t size = 0;
  std::int64_t sent = 0;
  bool file_done = false;   // its EOT went
  bool batch_done = false;  // the empty block 0 went
  // The last file whose end the receiver acknowledged: files 1 to this one
  // reached it whole.
  int whole = 0;

  // Packet reading.
  bool crc = true;
  bool start_seen = false;
  int stage = 0;  // 0 between packets, then header, data, check
  std::uint8_t block = 0;
  std::uint8_t complement = 0;
  std::size_t length = 0;
  std::size_t have = 0;
  std::string header;  // block 0's data
  int last_data_block = -1;
  bool expect_header = true;
};

void WatchReceiverByte(BlockWatch& watch, std::uint8_t byte);
void WatchSenderBytes(BlockWatch& watch, std::string_view bytes);
