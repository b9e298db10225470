// A server restarted on its port while connections of the port's last user
// linger in TIME-WAIT (a server that closed its side first, or other
// programs' connections) binds again, over real loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "FramedServer.h"

using namespace knet;

namespace {

class Quiet : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr&) override {}
  bool OnFrame(const ConnectionPtr&, std::string&) override { return true; }
  void OnClose(const ConnectionPtr&) override {}
};

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// A port whose accepted connections the listener's side closed first: they
// stay in TIME-WAIT on it for a minute. 0 when it could not be made.
int PortInTimeWait() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return 0;
  }
  const int port = ntohs(addr.sin_port);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = Loopback(port);
  const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  const int accepted = connected ? ::accept(listener, nullptr, nullptr) : -1;
  if (accepted >= 0) ::close(accepted);  // the listener's side closes first
  char byte;
  if (connected) (void)!::recv(client, &byte, 1, 0);  // its end of stream
  ::close(client);
  ::close(listener);
  return accepted >= 0 ? port : 0;
}

TEST(FramedServerRestart, BindsAgainWhileItsPortHasConnectionsInTimeWait) {
  const int port = PortInTimeWait();
  ASSERT_NE(port, 0);
  // What a listener without SO_REUSEADDR meets there.
  const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  const bool plainBinds = ::bind(plain, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(plain);
  EXPECT_FALSE(plainBinds) << "no TIME-WAIT connection on the port: the case is not made";

  Quiet handler;
  FramedServer server(handler, FramedServer::Options(), "restart");
  ASSERT_TRUE(server.Open(port)) << "errno " << errno;
  EXPECT_EQ(server.Port(), port);
  server.Close();
}

}  // namespace
