#include "Frame.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace knet {

void AppendFrame(std::string& out, const std::string& payload) {
  const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
  const char header[kFrameHeaderSize] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                         static_cast<char>(n >> 8), static_cast<char>(n)};
  out.append(header, kFrameHeaderSize);
  out.append(payload);
}

namespace {
std::size_t Length(const char* header) {
  const auto* p = reinterpret_cast<const unsigned char*>(header);
  return (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
}
}  // namespace

FrameReader::Result FrameReader::Take(const char*& data, std::size_t& size, std::string& payload) {
  if (!m_inFrame) {
    std::size_t length;
    if (m_headSize == 0 && size >= kFrameHeaderSize) {
      length = Length(data);
      data += kFrameHeaderSize;
      size -= kFrameHeaderSize;
    } else {
      const std::size_t take = std::min(kFrameHeaderSize - m_headSize, size);
      std::memcpy(m_head + m_headSize, data, take);
      m_headSize += take;
      data += take;
      size -= take;
      if (m_headSize < kFrameHeaderSize) return Result::NeedMore;
      m_headSize = 0;
      length = Length(m_head);
    }
    if (length > m_maxFrame) return Result::Oversized;
    if (size >= length) {
      // Whole in what was read: nothing is kept.
      payload.assign(data, length);
      data += length;
      size -= length;
      return Result::Frame;
    }
    m_inFrame = true;
    m_need = length;
  }
  const std::size_t take = std::min(m_need - m_body.size(), size);
  const std::size_t want = m_body.size() + take;
  if (want > m_body.capacity()) {
    // Doubling, as a string grows, but never past the announced length: a
    // peer that announces a large frame and sends little of it pins little.
    // A new string of its own (reserve on a string with room may double it
    // past the length asked for).
    std::string grown;
    grown.reserve(std::min(m_need, std::max(want, 2 * m_body.capacity())));
    grown.append(m_body);
    m_body.swap(grown);
  }
  m_body.append(data, take);
  data += take;
  size -= take;
  if (m_body.size() < m_need) return Result::NeedMore;
  payload = std::move(m_body);
  std::string().swap(m_body);
  m_inFrame = false;
  return Result::Frame;
}

namespace {
void StderrSink(const char* line) { std::fprintf(stderr, "%s\n", line); }
std::atomic<LogSink> g_sink{&StderrSink};
}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink ? sink : &StderrSink); }

void Log(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_sink.load()(line);
}

}  // namespace knet
