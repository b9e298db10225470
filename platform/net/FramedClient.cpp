#include "FramedClient.h"

#include "FramedServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/SOCK_Connector.h>
#include <ace/Time_Value.h>

namespace knet {

namespace {
ACE_Time_Value Millis(int ms) { return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000); }
}  // namespace

bool ParseFrontAddress(const std::string& address, std::string& host, int& port)
{
    std::string rest = address;
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos) {
        if (rest.compare(0, scheme, "tcp") != 0)
            return false;
        rest = rest.substr(scheme + 3);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
        return false;
    char* end = nullptr;
    const long p = std::strtol(rest.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p <= 0 || p > 65535)
        return false;
    host = rest.substr(0, colon);
    port = static_cast<int>(p);
    return true;
}

FramedClient::FramedClient(Handler& handler, Options options) : m_handler(handler), m_options(options) {}

FramedClient::~FramedClient() { Stop(); }

void FramedClient::Start(const std::string& host, int port)
{
    m_host = host;
    m_port = port;
    // Stop may already run on another thread (a callback of this link's first
    // connection) before the assignment completes.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_thread = std::thread([this] { Run(); });
}

void FramedClient::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCv.notify_all();
    DropConnection();
    std::thread io;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        io = std::move(m_thread);
    }
    if (io.joinable())
        io.join();
}

bool FramedClient::WaitStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void FramedClient::DropConnection()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_connected)
        ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
}

int FramedClient::Send(const std::string& payload)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!m_connected)
        return -1;
    if (!SendFrame(m_stream, m_sendBuf, payload, m_options.sendTimeoutMs)) {
        Log("framed link %s:%d: send failed (errno %d); closing", m_host.c_str(), m_port, errno);
        ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
        return -1;
    }
    return 0;
}

void FramedClient::Run()
{
    const ACE_INET_Addr addr(static_cast<u_short>(m_port), m_host.c_str());
    while (!m_stop) {
        ACE_SOCK_Stream stream;
        ACE_SOCK_Connector connector;
        ACE_Time_Value timeout = Millis(m_options.connectTimeoutMs);
        if (connector.connect(stream, addr, &timeout) == -1) {
            if (WaitStop(m_options.retryMs))
                break;
            continue;
        }
        int one = 1;
        stream.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            if (m_stop) {
                stream.close();
                break;
            }
            m_stream = stream;
            m_connected = true;
        }
        m_handler.OnConnected();
        const int reason = ReadLoop(stream);
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            m_connected = false;
            m_stream.close();
        }
        if (m_stop)
            break;
        m_handler.OnDisconnected(reason);
        if (WaitStop(m_options.retryMs))
            break;
    }
}

int FramedClient::ReadLoop(ACE_SOCK_Stream& stream)
{
    FrameDecoder decoder(m_options.maxFrame);
    std::string payload;
    char buf[65536];
    // One blocking read per wake-up: the receive time-out (not a poll before
    // every read) lets the loop look at the stop flag; Stop also shuts the
    // socket down, which ends a read at once.
    timeval wake{0, 200 * 1000};
    setsockopt(stream.get_handle(), SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    while (!m_stop) {
        const ssize_t n = ACE_OS::recv(stream.get_handle(), buf, sizeof buf);
        if (n == 0)
            return kReasonReadFailed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return kReasonReadFailed;
        }
        decoder.Feed(buf, static_cast<size_t>(n));
        for (;;) {
            const auto r = decoder.Next(payload);
            if (r == FrameDecoder::Result::NeedMore)
                break;
            if (r == FrameDecoder::Result::Oversized) {
                m_handler.OnFramesRead();
                Log("framed link %s:%d: oversized frame; closing", m_host.c_str(), m_port);
                return kReasonBadFrame;
            }
            if (!m_handler.OnFrame(payload)) {
                m_handler.OnFramesRead();
                Log("framed link %s:%d: malformed frame; closing", m_host.c_str(), m_port);
                return kReasonBadFrame;
            }
        }
        m_handler.OnFramesRead();
    }
    return kReasonReadFailed;
}

}  // namespace knet
