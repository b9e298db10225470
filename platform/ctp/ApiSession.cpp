#include "ApiSession.h"

#include <chrono>
#include <iterator>

namespace ctpapi {

ApiSession::ApiSession() = default;

ApiSession::~ApiSession() { Stop(); }

void ApiSession::SetFront(const char* address)
{
    if (!address)
        return;
    m_frontValid = knet::ParseFrontAddress(address, m_host, m_port);
    if (!m_frontValid)
        knet::Log("ctp api: bad front address \"%s\"", address);
}

void ApiSession::Start()
{
    if (m_client || m_callbackThread.joinable())
        return;
    m_callbackThread = std::thread([this] {
        CallbackLoop();
        bool detached;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            detached = m_detached;
        }
        if (detached)
            delete this;
    });
    m_callbackThreadId = m_callbackThread.get_id();
    if (!m_frontValid) {
        knet::Log("ctp api: Init without a valid front address");
        return;
    }
    m_client.reset(new knet::FramedClient(*this, knet::FramedClient::Options{}));
    m_client->Start(m_host, m_port);
}

bool ApiSession::Stop()
{
    if (m_client)
        m_client->Stop();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        m_stopFlag = true;
        m_queue.clear();
    }
    m_queueCv.notify_all();
    if (!m_callbackThread.joinable())
        return false;
    if (OnCallbackThread()) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_detached = true;
        m_callbackThread.detach();
        return true;
    }
    m_callbackThread.join();
    return false;
}

int ApiSession::Send(const ctpwire::Envelope& env)
{
    if (!m_client || !m_client->Connected())
        return -1;
    std::lock_guard<std::mutex> lock(m_sendBufMutex);
    env.SerializeToString(&m_sendBuf);
    return m_client->Send(m_sendBuf);
}

void ApiSession::OnConnected() { Push(Event{EventKind::Connected, 0, {}}); }

void ApiSession::OnDisconnected(int reason) { Push(Event{EventKind::Disconnected, reason, {}}); }

bool ApiSession::OnFrame(std::string& payload)
{
    Event ev{EventKind::Message, 0, {}};
    if (!ev.env.ParseFromString(payload) || !Accepts(ev.env.type()))
        return false;
    const int size = ctpwire::RecordSize(ev.env.type());
    if (size < 0 || (ev.env.has_record() && ev.env.record().size() != static_cast<size_t>(size)))
        return false;
    m_read.push_back(std::move(ev));
    return true;
}

void ApiSession::OnFramesRead() { PushRead(); }

// The frames of one read join the queue under one lock and one wake-up.
void ApiSession::PushRead()
{
    if (m_read.empty())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_stopping) {
            m_read.clear();
            return;
        }
        if (m_queue.empty())
            m_queue.swap(m_read);
        else
            std::move(m_read.begin(), m_read.end(), std::back_inserter(m_queue));
        m_read.clear();
        m_pending.store(true, std::memory_order_release);
        wake = m_waiting;
    }
    if (wake)
        m_queueCv.notify_one();
}

void ApiSession::Push(Event&& ev)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(ev));
        m_pending.store(true, std::memory_order_release);
        wake = m_waiting;
    }
    if (wake)
        m_queueCv.notify_one();
}

void ApiSession::CallbackLoop()
{
    std::deque<Event> batch;
    for (;;) {
        // An answer usually follows a request within tens of microseconds:
        // look for it briefly before sleeping, which saves the wake-up.
        const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (!m_pending.load(std::memory_order_acquire) && !m_stopFlag.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < spinEnd) {
            __builtin_ia32_pause();
        }
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_waiting = true;
            m_queueCv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            m_waiting = false;
            if (m_stopping)
                return;
            batch.swap(m_queue);
            m_pending.store(false, std::memory_order_relaxed);
        }
        for (auto& ev : batch) {
            // Release may have begun while this batch was taken.
            if (m_stopFlag.load(std::memory_order_acquire))
                return;
            Dispatch(ev.kind, ev.reason, ev.env);
        }
        batch.clear();
    }
}

}  // namespace ctpapi
