// One server list of the communication settings (market-data or trade fronts)
// without widgets: rows of (name, address, port, broker id, speed) over the
// settings store's map of that kind, and what add, modify and delete do.
//
// GUI thread. Texts are GBK bytes; typed texts arrive untrimmed.
#pragma once

#include <string>
#include <vector>

#include "LockMap.h"
#include "LoginListSupport.h"

struct ServerAddressItem;

// Why an edit was refused (Ok: done, or nothing to do).
enum class ServerCheck {
  Ok,
  NameEmpty,
  IpEmpty,
  PortEmpty,
  BrokerEmpty,
  PortInvalid,  // not a whole number in 1..65535
  NameExists,
};

// The four edits of a group, as typed.
struct ServerFields {
  std::string name;
  std::string ip;
  std::string port;
  std::string brokerid;
};

enum class SpeedResult { None, Failed, Connected };

struct ServerRow {
  std::string name;  // column 0, the row's key
  std::string ip;
  std::string port;  // as shown
  std::string brokerid;
  SpeedResult speed = SpeedResult::None;  // column 4
  int elapsed_ms = 0;
};

class CServerList {
 public:
  // What the store keeps of each field, less the terminator.
  static constexpr size_t kNameBytes = 63;
  static constexpr size_t kIpBytes = 31;
  static constexpr size_t kBrokerBytes = 15;

  explicit CServerList(CLockMap<std::string, ServerAddressItem>& map) : m_map(map) {}
  void SetListener(IListRowsListener* listener) { m_pListener = listener; }

  // One row per server of the map, in ascending name order.
  void Load();

  int RowCount() const { return static_cast<int>(m_rows.size()); }
  const ServerRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }
  // First row whose name equals name, or -1.
  int FindRow(const std::string& name) const;

  // Appends a server; a name the map holds is refused.
  ServerCheck Add(const ServerFields& typed);
  // New address, port and broker id for the row of that name (none: nothing).
  ServerCheck Modify(const ServerFields& typed);
  // Removes the row of that name and its server; every field must be filled.
  ServerCheck Delete(const ServerFields& typed);

  // Column 4 of the row of that name; false without such a row.
  bool SetSpeed(const std::string& name, bool connected, int elapsed_ms);

 private:
  // Trims every field and checks them in the order name, address, port,
  // broker id; with parsePort also the port's range.
  static ServerCheck Check(ServerFields& fields, bool parsePort, unsigned short* port);
  ServerRow MakeRow(const ServerFields& fields, unsigned short port) const;

  CLockMap<std::string, ServerAddressItem>& m_map;
  IListRowsListener* m_pListener = nullptr;
  std::vector<ServerRow> m_rows;
};
