// The terminal's key decoder: any bytes, in bursts as read() could return
// them, with the wait for the rest of an escape sequence running out
// between some of them, as the terminal backend drives it.
//
// Input: one byte that chooses where the bursts end and where the wait runs
// out, then the bytes the terminal sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder_internal.h"
#include "fuzz_support.h"

namespace {

using console::KeyDecoder;
using console::KeyEvent;

constexpr size_t kReadSize = 512;  // the terminal backend reads at most this much at once

struct Burst {
  std::string_view bytes;
  bool expires;  // nothing more comes in time after it
};

// Burst ends and time-outs drawn from the first byte (xorshift).
std::vector<Burst> Bursts(uint8_t pattern, std::string_view stream) {
  uint32_t state = 0x9E3779B9u ^ (pattern * 0x01000193u);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<Burst> bursts;
  while (!stream.empty()) {
    uint32_t r = next();
    size_t length = (r & 3) == 0 ? kReadSize : 1 + (r >> 8) % 16;
    if (length > stream.size()) length = stream.size();
    bursts.push_back(Burst{stream.substr(0, length), (r & 0x30) == 0});
    stream.remove_prefix(length);
  }
  return bursts;
}

std::vector<KeyEvent> Decode(const std::vector<Burst>& bursts, bool withTimeouts) {
  KeyDecoder decoder;
  std::vector<KeyEvent> keys;
  for (const Burst& burst : bursts) {
    decoder.Feed(burst.bytes);
    if (withTimeouts && burst.expires && decoder.AwaitingMore()) {
      decoder.Expire();
      FUZZ_CHECK(!decoder.AwaitingMore(), "after the wait ran out");
    }
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  }
  decoder.Expire();
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

std::string Describe(const std::vector<KeyEvent>& keys) {
  std::string out;
  for (const KeyEvent& k : keys) out += k.code != 0 ? std::to_string(k.code) + " " : "x" + std::to_string(k.scan) + " ";
  return out;
}

// Whether where the reads end may change the keys: an LF right after a CR
// is dropped only in the same read, and a run of parameter bytes longer
// than any key sequence is cut where the read holding it ends.
bool SplitMatters(const std::vector<Burst>& bursts, std::string_view stream) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < bursts.size(); ++i) {
    at += bursts[i].bytes.size();
    if (stream[at - 1] == '\r' && stream[at] == '\n') return true;
  }
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] != '\x1b' || (stream[i + 1] != '[' && stream[i + 1] != 'O')) continue;
    size_t j = i + 2;
    while (j < stream.size() && static_cast<uint8_t>(stream[j]) >= 0x20 && static_cast<uint8_t>(stream[j]) <= 0x3F) ++j;
    if (j - i > 30) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<Burst> bursts = Bursts(data[0], stream);

  std::vector<KeyEvent> keys = Decode(bursts, true);
  FUZZ_CHECK(keys.size() <= stream.size(), Describe(keys));
  for (const KeyEvent& k : keys) {
    // Code 0 is only ever the first half of an extended key; LF and DEL
    // arrive as Enter and Backspace.
    FUZZ_CHECK(k.code != 0 ? k.scan == 0 : k.scan != 0, Describe(keys));
    FUZZ_CHECK(k.code != 10 && k.code != 127, Describe(keys));
  }

  // Without the wait running out in between, the keys do not depend on
  // where the reads ended.
  if (!SplitMatters(bursts, stream)) {
    std::vector<KeyEvent> split = Decode(bursts, false);
    std::vector<KeyEvent> whole = Decode({Burst{stream, false}}, false);
    bool same = split.size() == whole.size();
    for (size_t i = 0; same && i < split.size(); ++i)
      same = split[i].code == whole[i].code && split[i].scan == whole[i].scan;
    FUZZ_CHECK(same, "in reads: " + Describe(split) + "\nin one read: " + Describe(whole));
  }
  return 0;
}
