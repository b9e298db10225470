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

// Splits a byte stream into frame payloads as it is read, without a buffer
// of its own for whole frames: only an unfinished frame is kept, in memory
// that grows with the bytes of it that came and never passes its announced
// length, and is given back with the frame. A server's connections hold no
// more than their unfinished frames (Held).
class FrameReader {
 public:
  enum class Result { Frame, NeedMore, Oversized };

  explicit FrameReader(std::size_t maxFrame = kDefaultMaxFrame) : m_maxFrame(maxFrame) {}

  // Applies to frames whose length has not been read yet.
  void SetMaxFrame(std::size_t maxFrame) { m_maxFrame = maxFrame; }
  // Takes bytes from data (advancing data and size). Frame: payload holds
  // the next frame. NeedMore: every byte was taken. Oversized: the stream
  // is unusable.
  Result Take(const char*& data, std::size_t& size, std::string& payload);
  // Memory held for the unfinished frame.
  std::size_t Held() const { return m_inFrame ? m_body.capacity() : 0; }
  // Bytes of the unfinished frame read so far, its length included.
  std::size_t Buffered() const { return m_inFrame ? kFrameHeaderSize + m_body.size() : m_headSize; }

 private:
  std::size_t m_maxFrame;
  char m_head[kFrameHeaderSize] = {};
  std::size_t m_headSize = 0;
  bool m_inFrame = false;  // m_need announced, m_body the part of it read
  std::size_t m_need = 0;
  std::string m_body;
};

// Log sink of the transport: one line per call. Default: stderr.
using LogSink = void (*)(const char* line);
void SetLogSink(LogSink sink);
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace knet
