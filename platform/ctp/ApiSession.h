// The engine under both API classes: a framed link to the front and one
// callback thread that raises the link's events in the order they arrived.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CtpWire.h"
#include "FramedClient.h"

namespace ctpapi {

class ApiSession : private knet::FramedClient::Handler {
public:
    ApiSession();
    virtual ~ApiSession();

    void SetFront(const char* address);
    void Start();
    // Stops the link and the callback thread; no Dispatch runs afterwards.
    // Called from the callback thread itself, it stops the link and returns
    // true: the object is then deleted by that thread once the callback returns.
    bool Stop();

    // Every request goes through here: 0 queued for sending, -1 not connected.
    int Send(const ctpwire::Envelope& env);
    bool Connected() const { return m_client && m_client->Connected(); }
    bool OnCallbackThread() const { return std::this_thread::get_id() == m_callbackThreadId; }

protected:
    enum class EventKind { Connected, Disconnected, Message };
    // Runs on the callback thread.
    virtual void Dispatch(EventKind kind, int reason, const ctpwire::Envelope& env) = 0;
    // Runs on the link's I/O thread: false refuses the frame as malformed.
    virtual bool Accepts(unsigned type) const = 0;

private:
    struct Event {
        EventKind kind;
        int reason;
        ctpwire::Envelope env;
    };

    void OnConnected() override;
    bool OnFrame(std::string& payload) override;
    void OnFramesRead() override;
    void OnDisconnected(int reason) override;
    void Push(Event&& ev);
    void PushRead();
    void CallbackLoop();

    std::string m_host;
    int m_port = 0;
    bool m_frontValid = false;
    std::unique_ptr<knet::FramedClient> m_client;

    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::deque<Event> m_queue;
    bool m_stopping = false;
    std::atomic<bool> m_stopFlag{false};  // m_stopping, read without the lock
    bool m_waiting = false;
    std::atomic<bool> m_pending{false};  // the queue has events, read without the lock
    bool m_detached = false;  // released from its own callback: the thread frees it
    std::deque<Event> m_read;  // frames of the current read; I/O thread only
    std::thread m_callbackThread;
    std::thread::id m_callbackThreadId;
    std::string m_sendBuf;
    std::mutex m_sendBufMutex;
};

}  // namespace ctpapi
