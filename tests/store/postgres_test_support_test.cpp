// The helpers the PostgreSQL store's tests stand on: the relay that freezes
// or cuts a link, and the way to the throwaway cluster.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/postgres_for_tests.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/tcp_relay.h"

namespace varnelo::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

UniqueFd Connect(int port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(port);
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  return socket;
}

void SendAll(const UniqueFd& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

// What arrives until `size` bytes came, the peer closed or `limit` passed.
std::string Receive(const UniqueFd& socket, size_t size, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string received;
  while (received.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{socket.get(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(std::max(left.count(), int64_t{0}))) <= 0) break;
    char chunk[65536];
    const ssize_t got =
        ::recv(socket.get(), chunk, std::min(sizeof chunk, size - received.size()), 0);
    if (got <= 0) break;
    received.append(chunk, static_cast<size_t>(got));
  }
  return received;
}

std::string Request(std::string_view body) {
  return "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string Echoed(std::string_view body) { return RawHttpServer::Answer(200, "", body); }

// An HTTP server on loopback answering every request with its body, behind
// a relay.
class TcpRelayTest : public testing::Test {
 protected:
  RawHttpServer server_{
      [](RawConnection& connection) { connection.Send(Echoed(connection.body())); }};
  TcpRelay relay_{"127.0.0.1", server_.port()};
};

TEST_F(TcpRelayTest, MovesBytesBothWays) {
  // Far more than the relay holds for one direction: it has to stop reading
  // a side while the other is slow to take what it has.
  std::string body(3 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  const UniqueFd client = Connect(relay_.port());
  SendAll(client, Request(body));
  EXPECT_EQ(Receive(client, Echoed(body).size(), 20s), Echoed(body));
  // The connection stays usable for the next exchange.
  SendAll(client, Request("again"));
  EXPECT_EQ(Receive(client, Echoed("again").size(), 5s), Echoed("again"));
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(TcpRelayTest, FrozenDeliversNothingUntilThawed) {
  const UniqueFd relayed = Connect(relay_.port());
  SendAll(relayed, Request("up"));
  ASSERT_EQ(Receive(relayed, Echoed("up").size(), 5s), Echoed("up"));

  relay_.Freeze();
  SendAll(relayed, Request("held"));
  const UniqueFd waiting = Connect(relay_.port());  // sits in the listen queue
  SendAll(waiting, Request("queued"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Receive(relayed, 1, 0ms), "");
  EXPECT_EQ(Receive(waiting, 1, 0ms), "");
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(relay_.accepted(), 1);

  relay_.Thaw();
  EXPECT_EQ(Receive(relayed, Echoed("held").size(), 5s), Echoed("held"));
  EXPECT_EQ(Receive(waiting, Echoed("queued").size(), 5s), Echoed("queued"));
}

TEST(TcpRelay, CutAllClosesBothSidesOfEveryConnection) {
  // A bare target, so that its side of each connection can be watched too.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  TcpRelay relay("127.0.0.1", ntohs(address.sin_port));

  std::vector<UniqueFd> clients;
  std::vector<UniqueFd> servers;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(Connect(relay.port()));
    servers.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    SendAll(clients.back(), "ping");
    ASSERT_EQ(Receive(servers.back(), 4, 5s), "ping");
  }
  ASSERT_EQ(relay.relayed(), 2);

  relay.CutAll();
  EXPECT_EQ(relay.relayed(), 0);
  // Each end sees its connection end (end of stream or a reset) at once.
  for (const std::vector<UniqueFd>* side : {&clients, &servers}) {
    for (const UniqueFd& socket : *side) {
      pollfd waiting{socket.get(), POLLIN, 0};
      ASSERT_EQ(::poll(&waiting, 1, 2000), 1);
      char byte;
      EXPECT_LE(::recv(socket.get(), &byte, 1, 0), 0);
    }
  }
}

TEST(PostgresForTests, QueriesAnswerDirectlyAndThroughARelay) {
  std::string uri;
  VARNELO_NEED_POSTGRES(uri);
  const std::string schema = UniqueCollectionName();
  EXPECT_THAT(schema, testing::MatchesRegex("[a-z0-9_]{1,40}"));
  EXPECT_NE(UniqueCollectionName(), schema);

  QueryPostgres(uri, "create schema " + schema + "; create table " + schema +
                         ".t (n bigint, s text); insert into " + schema +
                         ".t values (1, 'a'), (2, null), (3, '广州')");
  EXPECT_EQ(QueryPostgres(uri, "select n, s from " + schema + ".t order by n"),
            (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", ""}, {"3", "广州"}}));

  const int port = std::stoi(uri.substr(uri.rfind(':') + 1));
  TcpRelay relay("127.0.0.1", port);
  const std::string relayed =
      "postgresql://postgres@127.0.0.1:" + std::to_string(relay.port()) + "/postgres";
  EXPECT_EQ(QueryPostgresInteger(relayed, "select sum(n) from " + schema + ".t"), 6);

  EXPECT_THAT([&] { QueryPostgres(uri, "select * from " + schema + ".missing"); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("does not exist")));
  for (const char* notOneInteger : {"select 'x'", "select 1, 2", "select 1 union select 2"}) {
    EXPECT_THROW(QueryPostgresInteger(uri, notOneInteger), std::runtime_error) << notOneInteger;
  }
  QueryPostgres(uri, "drop schema " + schema + " cascade");
}

TEST(PostgresForTests, RestartedServerAnswersNewConnections) {
  std::string uri;
  VARNELO_NEED_POSTGRES(uri);
  const std::string started = "select pg_postmaster_start_time()::text";
  const std::string before = QueryPostgres(uri, started).at(0).at(0);
  RestartTestPostgres();
  EXPECT_NE(QueryPostgres(uri, started).at(0).at(0), before);
  EXPECT_EQ(QueryPostgresInteger(uri, "select 1"), 1);
}

}  // namespace
}  // namespace varnelo::test
