// The frame reader over bytes a test reads at its own pace: what is fed
// waits until a frame is asked for.
#pragma once

#include <cstddef>
#include <string>

#include "Frame.h"

class FrameStream {
 public:
  explicit FrameStream(std::size_t maxFrame = knet::kDefaultMaxFrame) : m_reader(maxFrame) {}

  void Feed(const char* data, std::size_t size) { m_pending.append(data, size); }
  knet::FrameReader::Result Next(std::string& payload) {
    const char* data = m_pending.data();
    std::size_t size = m_pending.size();
    const knet::FrameReader::Result r = m_reader.Take(data, size, payload);
    m_pending.erase(0, m_pending.size() - size);
    return r;
  }

 private:
  knet::FrameReader m_reader;
  std::string m_pending;
};
