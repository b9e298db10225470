// Length-prefixed frames: a 4-byte big-endian payload length, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace knet {

constexpr std::size_t kFrameHeaderSize = 4;
// Largest payload accepted by default; a longer frame closes the connection.
constexpr std::size_t kDefaultMaxFrame = 1u << 20;

// Appends one frame holding payload to out.
void AppendFrame(std::string& out, const std::string& payload);

// Splits a byte stream into frame payloads.
class FrameDecoder {
 public:
  enum class Result { Frame, NeedMore, Oversized };

  explicit FrameDecoder(std::size_t maxFrame = kDefaultMaxFrame) : m_maxFrame(maxFrame) {}

  void Feed(const char* data, std::size_t size);
  // Frame: payload holds the next frame. Oversized: the stream is unusable.
  Result Next(std::string& payload);
  std::size_t Buffered() const { return m_buf.size() - m_pos; }

 private:
  std::size_t m_maxFrame;
  std::string m_buf;
  std::size_t m_pos = 0;
};

// Log sink of the transport: one line per call. Default: stderr.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace knet
