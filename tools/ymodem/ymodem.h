// YMODEM batch transfer, both ends, as state machines that make no system
// call: they are fed the bytes that arrive and the current time, and leave
// the bytes to send in `output` and the time they next want to be woken in
// `deadline_ms`. The transfer loops (line_transfer.h) move the bytes over
// the line each host's glue gives (posix/, windows/) and keep its clock, so
// the same code runs on any host and in tests with a virtual clock.
//
//   Wire bytes    Soh Stx Eot Ack Nak Can WantCrc WantStreaming, CancelSequence,
//                 IsReceiverRequest, IsReceiverAnswer
//   Checks        Crc16, Checksum8
//   Blocks        HeaderBlock, EndOfBatchBlock, DataBlock, ReadHeader
//   Sender        SendFile, SendSource, SendProgress, SenderLimits,
//                 YmodemSender: StartSending, SenderTake, SenderWake,
//                 SendOutcomeText
//   Receiver      ReceivedHeader, ReceiveSink, ReceiverLimits, YmodemReceiver:
//                 StartReceiving, ReceiverTake, ReceiverWake, StopReceiving,
//                 ReceiveOutcomeText
//
// What the two ends speak:
//   - Batch: each file starts with block 0 (name, NUL, "size mtime mode 0
//     files-left bytes-left", the way lrzsz's sb writes it, padded with NULs);
//     an empty block 0 ends the batch.
//   - Checks: the receiver's request picks them: 'C' CRC-16, NAK the 8-bit
//     checksum, 'G' CRC-16 streamed without acknowledgements (YMODEM-G). The
//     receiver here always asks with 'C' (or 'G' when told to stream).
//   - Blocks: 1K (STX) while more than 128 bytes of a file remain, a last
//     remainder of up to 128 bytes in one 128-byte block (SOH): a caller far
//     away pays a round trip for every block, so blocks are as few as they
//     can be without sending a nearly empty 1K block for a short tail. Padding
//     is Ctrl-Z; the receiver cuts each file to the size in its block 0.
//   - End of file: EOT until ACK (lrzsz's rb answers the first EOT with NAK).
//     The receiver here acknowledges the first EOT at once when the file has
//     all the bytes its block 0 announced, and asks for a second otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// --- Wire bytes -------------------------------------------------------------

constexpr char Soh = 0x01;  // starts a 128-byte block
constexpr char Stx = 0x02;  // starts a 1024-byte block
constexpr char Eot = 0x04;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;  // also the request for blocks with 8-bit checksums
constexpr char Can = 0x18;  // two in a row end a transfer
constexpr char WantCrc = 'C';
constexpr char WantStreaming = 'G';
constexpr char PadByte = 0x1A;  // fills a file's last block

// Eight CANs end the other side's transfer; the backspaces wipe them from a
// terminal that shows them.
constexpr std::string_view CancelSequence = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

// A receiver's request for a block: 'C' (CRC-16), 'G' (streamed) or NAK
// (8-bit checksums).
constexpr bool IsReceiverRequest(char byte) {
  return byte == WantCrc || byte == WantStreaming || byte == Nak;
}
// The bytes a receiver answers with: a request, ACK or CAN. Only they show
// that a receiver is there; anything else may be line noise.
constexpr bool IsReceiverAnswer(char byte) {
  return IsReceiverRequest(byte) || byte == Ack || byte == Can;
}

// A deadline that never comes.
constexpr std::int64_t NoDeadline = std::numeric_limits<std::int64_t>::max();

// --- Checks -----------------------------------------------------------------

// CRC-16 as XMODEM uses it: polynomial 0x1021, start 0, bits not reflected.
std::uint16_t Crc16(std::string_view bytes);
// The sum of the bytes modulo 256.
std::uint8_t Checksum8(std::string_view bytes);

// --- Blocks -----------------------------------------------------------------

// A file's block 0, whole on the wire. `files_left` and `bytes_left` count this
// file and those after it. `crc` false: with the 8-bit checksum.
struct SendFile;
std::string HeaderBlock(const SendFile& file, std::int64_t size, std::size_t files_left,
                        std::int64_t bytes_left, bool crc);
// The empty block 0 that ends a batch.
std::string EndOfBatchBlock(bool crc);
// Block `number` carrying `data` (at most `block_size`, 128 or 1024, bytes;
// the rest padded with PadByte).
std::string DataBlock(std::uint8_t number, std::string_view data, std::size_t block_size, bool crc);

// What a block 0 says. `size` and `mtime_s` are -1 when it does not say.
struct ReceivedHeader {
  std::string name;  // empty: the end of the batch
  std::int64_t size = -1;
  std::int64_t mtime_s = -1;  // seconds since 1970, UTC
  std::uint32_t mode = 0;     // the sender's file mode, 0 when not given
};
// Reads the data of a block 0 (128 or 1024 bytes).
ReceivedHeader ReadHeader(std::string_view data);

// --- Sender -----------------------------------------------------------------

struct SendFile {
  std::string name;          // as the receiver is to store it
  std::int64_t size = 0;     // as listed; the size of the file opened decides
  std::int64_t mtime_s = 0;  // seconds since 1970, UTC
  std::uint32_t mode = 0100644;
};

// Where the sender reads its files, one open at a time, a block at a time: it
// holds no more of a file than the block being sent, whatever the file's size.
// The host's glue supplies it (SendFilesFromDirectory on POSIX).
struct SendSource {
  // Opens file `index` and gives its size as the open file has it now (not
  // as listed): block 0 announces that size. False when it cannot be opened.
  std::function<bool(std::size_t index, std::int64_t& size)> open;
  // Puts up to `max` bytes of the open file from `offset` in `bytes`, fewer
  // only where the file ends. False when it cannot be read.
  std::function<bool(std::int64_t offset, std::size_t max, std::string& bytes)> read;
  // Closes the open file. The sender calls it once for each open, when it has
  // read the file's last block or ends in any way before that; the glue
  // closes a file still open when the source itself goes.
  std::function<void()> close;
};

// How far the sending has come, for a progress line.
struct SendProgress {
  std::size_t file_number = 0;  // 1 for the first file
  std::size_t file_count = 0;
  std::string_view name;
  std::int64_t bytes_sent = 0;  // acknowledged (streamed, in YMODEM-G)
  std::int64_t file_size = 0;
};

enum class SendOutcome {
  Running,
  Sent,           // every file acknowledged, the batch ended
  NoStart,        // the receiver did not ask for a first block within start_ms
  Stalled,        // no answer from the receiver (IsReceiverAnswer) for stall_ms
  Cancelled,      // the receiver sent CAN CAN
  TooManyErrors,  // a block was refused or went unanswered max_retries times,
                  // or no request came for retry_ms times max_retries
  Unreadable,     // a file could not be opened or read, or ended before
                  // the size its block 0 announced
};

struct SenderLimits {
  std::int64_t start_ms = 20000;  // for the receiver's first request
  std::int64_t stall_ms = 60000;  // without an answer from a started receiver
  std::int64_t retry_ms = 10000;  // an unanswered block is sent again
  int max_retries = 10;           // of one block, then the transfer fails; and
                                  // retry_ms times this is the longest wait for
                                  // the request of the next file or its data
};

struct YmodemSender {
  // Filled in before StartSending.
  std::vector<SendFile> files;
  SendSource source;                                     // each file is opened when its turn comes
  std::function<void(const SendProgress&)> on_progress;  // may be empty
  // File `file_number` (1 for the first) reached the receiver whole: it
  // acknowledged the file's end. May be empty.
  std::function<void(std::size_t file_number, std::string_view name)> on_file_taken;
  SenderLimits limits;

  // For the glue: bytes to send (it erases what it has sent), the time to
  // call SenderWake by, the result and, when it failed, why. Once the outcome
  // is set, `output` may still hold the last bytes: they go out all the same.
  // The sender never cancels by itself: when it has started and then fails
  // (Stalled, TooManyErrors, Unreadable), the glue sends CancelSequence.
  std::string output;
  std::int64_t deadline_ms = NoDeadline;
  SendOutcome outcome = SendOutcome::Running;
  bool started = false;  // the receiver has asked for a block
  std::string failure;

  // The sender's own state.
  enum class State {
    WaitHeaderRequest,
    WaitHeaderAck,
    WaitDataRequest,
    WaitBlockAck,
    Streaming,
    WaitEotAck,
    WaitEndAck,
    Done,
  };
  State state = State::WaitHeaderRequest;
  std::size_t file_index = 0;
  bool file_open = false;         // source.open succeeded, close is due
  std::int64_t file_size = 0;     // of the file being sent, as block 0 says
  std::int64_t acknowledged = 0;  // bytes of it
  std::string block_data;         // the file bytes of the block being made
  std::size_t block_bytes = 0;    // file bytes in the block last sent
  std::uint8_t block_number = 0;
  std::string last_sent;  // to send again on NAK or timeout
  int retries = 0;
  bool crc = true;
  bool streaming = false;
  bool last_was_can = false;
  bool sending = false;  // what was last sent has not all been taken by the glue
  std::int64_t start_ms = 0;
  std::int64_t last_heard_ms = 0;  // the receiver's last answer
  std::int64_t last_sent_ms = 0;
  std::int64_t request_wait_ms = 0;  // since when a request for what comes next is awaited
};

// Starts a batch of `sender.files` at `now_ms`: the sender waits for the
// receiver's first request.
void StartSending(YmodemSender& sender, std::int64_t now_ms);
// Takes bytes from the receiver.
void SenderTake(YmodemSender& sender, std::string_view bytes, std::int64_t now_ms);
// Lets time pass. Call it after every round of moving bytes and when
// `deadline_ms` is reached: the wait for an answer starts when `output` has
// been sent, and a streaming sender adds its next block only then.
void SenderWake(YmodemSender& sender, std::int64_t now_ms);
// A few words on an outcome for a message, e.g. "the receiver cancelled".
std::string SendOutcomeText(const YmodemSender& sender);

// --- Receiver ---------------------------------------------------------------

// Where received files go. Each returns false when it fails, which cancels the
// transfer. `abandon` is called for a file begun and not finished.
struct ReceiveSink {
  std::function<bool(const ReceivedHeader& header)> begin;
  std::function<bool(std::string_view data)> write;
  std::function<bool()> finish;
  std::function<void()> abandon;
};

enum class ReceiveOutcome {
  Running,
  Received,       // the batch ended
  Cancelled,      // the sender sent CAN CAN
  TooManyErrors,  // of one block, or nothing for max_retries requests
  OutOfStep,      // a block out of sequence: something was lost for good
  SinkFailed,     // a file could not be stored
  Stopped,        // by StopReceiving: the line is gone, or the caller gave up
};

struct ReceiverLimits {
  std::int64_t retry_ms = 3000;  // without a byte between blocks: ask again
  std::int64_t quiet_ms = 1000;  // a broken block: wait for this much silence
  int max_retries = 10;
};

struct YmodemReceiver {
  ReceiveSink sink;
  ReceiverLimits limits;
  bool streaming = false;  // ask for YMODEM-G

  std::string output;
  std::int64_t deadline_ms = NoDeadline;
  ReceiveOutcome outcome = ReceiveOutcome::Running;
  std::string failure;
  std::vector<std::string> received;  // names of the files stored, in order

  enum class State { WaitHeader, WaitData, Done };
  State state = State::WaitHeader;
  std::string block;  // the block being collected, from its SOH or STX
  bool purging = false;
  bool file_open = false;
  bool data_started = false;  // a data block of the current file has come
  bool eot_seen = false;
  int cans = 0;  // CAN bytes in a row
  ReceivedHeader header;
  std::int64_t stored = 0;  // bytes of the current file
  std::uint8_t expected = 1;
  int retries = 0;
  std::int64_t last_event_ms = 0;  // the last byte that came, or request sent
};

// Asks the sender for the first block.
void StartReceiving(YmodemReceiver& receiver, std::int64_t now_ms);
// Takes bytes from the sender; returns how many it used: once the batch has
// ended, the bytes after it are the caller's again.
std::size_t ReceiverTake(YmodemReceiver& receiver, std::string_view bytes, std::int64_t now_ms);
void ReceiverWake(YmodemReceiver& receiver, std::int64_t now_ms);
// Ends a transfer from outside (the line has closed, say): the file begun is
// abandoned, nothing more is sent. Does nothing once the outcome is set.
void StopReceiving(YmodemReceiver& receiver, std::string why);
std::string ReceiveOutcomeText(const YmodemReceiver& receiver);
