// The server's frame reader: frames fed in parts of any size come out whole,
// and the memory kept for an unfinished one never passes its announced
// length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Frame.h"

namespace {

using knet::FrameReader;

// Wraps a payload in AppendFrame's framing, whose header the cases below count as four bytes.
std::string Frame(const std::string& payload) {
  std::string out;
  knet::AppendFrame(out, payload);
  return out;
}

// Take consumes from data and size as it goes, so each chunk must be used up to size 0 whatever
// frames it ends or begins. The stream includes an empty frame and one larger than 64 KiB.
TEST(FrameReader, SplitsAStreamIntoFramesWhateverTheChunking) {
  const std::string stream = Frame("one") + Frame("") + Frame(std::string(70000, 'x')) + Frame("last");
  for (size_t chunk : {size_t(1), size_t(3), size_t(4096), stream.size()}) {
    FrameReader reader;
    std::vector<std::string> got;
    std::string payload;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      const char* data = stream.data() + pos;
      size_t size = std::min(chunk, stream.size() - pos);
      while (reader.Take(data, size, payload) == FrameReader::Result::Frame) got.push_back(payload);
      EXPECT_EQ(size, 0u) << "chunk " << chunk;
    }
    ASSERT_EQ(got.size(), 4u) << "chunk " << chunk;
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2].size(), 70000u);
    EXPECT_EQ(got[3], "last");
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

// Only the four header bytes are fed, so a reader limited to 16 must refuse the announced length
// of 17 before any payload arrives.
TEST(FrameReader, RefusesALengthAboveTheMaximum) {
  FrameReader reader(16);
  const std::string frame = Frame(std::string(17, 'x'));
  const char* data = frame.data();
  size_t size = 4;
  std::string payload;
  EXPECT_EQ(reader.Take(data, size, payload), FrameReader::Result::Oversized);
}

// A reserve on a string that had room doubled its memory past what was
// asked: a frame of 64 KiB sent as 40,000 bytes and the rest held 80,000.
TEST(FrameReader, AnUnfinishedFrameNeverHoldsMoreThanItsLength) {
  // Filling with i*7 makes a misplaced byte change the payload. The reader's limit equals the
  // length, so this frame sits exactly at the maximum.
  const std::size_t length = 65536;
  std::string payload(length, '\0');
  for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i * 7);
  std::string stream;
  knet::AppendFrame(stream, payload);
  knet::AppendFrame(stream, "next");
  const struct {
    const char* what;
    std::vector<std::size_t> parts;  // sizes fed, the rest last
  } cases[] = {
      {"two large parts", {40000, 25000}},           {"most of it, a little more", {60000, 5000}},
      {"the header alone, then halves", {4, 32768}}, {"growing parts", {3, 1, 100, 1000, 10000, 20000, 30000}},
      {"one byte short", {4 + length - 1}},
  };
  for (const auto& c : cases) {
    FrameReader reader(length);
    std::vector<std::string> frames;
    std::size_t most = 0, at = 0;
    std::vector<std::size_t> parts = c.parts;
    // The last part is as large as the stream, so it feeds whatever is left, because size is
    // clamped to the bytes remaining.
    parts.push_back(stream.size());
    for (std::size_t part : parts) {
      std::size_t size = std::min(part, stream.size() - at);
      const char* data = stream.data() + at;
      at += size;
      std::string out;
      for (;;) {
        const auto r = reader.Take(data, size, out);
        if (r != FrameReader::Result::Frame) {
          EXPECT_EQ(r, FrameReader::Result::NeedMore) << c.what;
          break;
        }
        frames.push_back(out);
      }
      // Held is sampled after each part, while an unfinished frame is buffered, and its peak must
      // stay within the frame's 65536 bytes.
      most = std::max(most, reader.Held());
    }
    ASSERT_EQ(frames.size(), 2u) << c.what;
    EXPECT_EQ(frames[0], payload) << c.what;
    EXPECT_EQ(frames[1], "next") << c.what;
    EXPECT_LE(most, length) << c.what;
    EXPECT_EQ(reader.Held(), 0u) << c.what;
  }
}

}  // namespace
