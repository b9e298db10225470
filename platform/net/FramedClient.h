// Client side of a framed TCP link: connects in the background, reconnects by
// itself after a loss, reads frames on its own I/O thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include <ace/SOCK_Stream.h>

#include "Frame.h"

namespace knet {

// Disconnection reasons passed to OnDisconnected.
enum DisconnectReason {
    kReasonReadFailed = 0x1001,   // the peer closed or the read failed
    kReasonWriteFailed = 0x1002,  // a send failed or timed out
    kReasonBadFrame = 0x2001,     // malformed or oversized frame from the peer
};

class FramedClient {
public:
    // Called on the client's I/O thread, in the order of events on the link.
    class Handler {
    public:
        virtual void OnConnected() = 0;
        // false: the payload is malformed; the connection is closed.
        virtual bool OnFrame(std::string& payload) = 0;
        // After the frames of one read from the socket: a receiver may hand
        // them on together.
        virtual void OnFramesRead() {}
        virtual void OnDisconnected(int reason) = 0;

    protected:
        ~Handler() = default;
    };

    struct Options {
        std::size_t maxFrame = kDefaultMaxFrame;
        int connectTimeoutMs = 1000;
        int retryMs = 500;        // pause between connection attempts
        int sendTimeoutMs = 5000; // a send blocked longer drops the connection
    };

    FramedClient(Handler& handler, Options options);
    ~FramedClient();
    FramedClient(const FramedClient&) = delete;
    FramedClient& operator=(const FramedClient&) = delete;

    // Starts the I/O thread; returns at once. Call once.
    void Start(const std::string& host, int port);
    // Closes the link and joins the I/O thread; no handler call follows.
    void Stop();

    bool Connected() const { return m_connected.load(); }
    // Sends one frame; 0 when handed to the socket, -1 when not connected or
    // the send failed (the connection is then dropped).
    int Send(const std::string& payload);
    // Closes the current connection as if the peer had; the client reconnects.
    void DropConnection();

private:
    void Run();
    int ReadLoop(ACE_SOCK_Stream& stream);
    bool WaitStop(int ms);

    Handler& m_handler;
    Options m_options;
    std::string m_host;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_threadMutex;  // guards m_thread between Start and Stop
    std::atomic<bool> m_stop{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;

    std::mutex m_sendMutex;  // guards m_stream while connected
    ACE_SOCK_Stream m_stream;
    std::atomic<bool> m_connected{false};
    std::string m_sendBuf;
};

// Splits "tcp://host:port" (the scheme is optional); false when malformed.
bool ParseFrontAddress(const std::string& address, std::string& host, int& port);

}  // namespace knet
