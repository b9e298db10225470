/*
 * Keeps a row vector mirroring the settings map of servers and applies add, modify and delete to
 * both. The rows change first, with the listener told before and after each change, and then the
 * map. Each edit copies the typed fields, trims and checks them, and parses the port; a refused
 * edit changes nothing. Load rebuilds all rows from a snapshot of the map, and SetSpeed records a
 * speed test's outcome on a row only.
 */
#include "ServerList.h"

#include "Config.h"
#include "TextKit.h"

namespace {
// The texts go into the item's fields through CopyGbkField; Check has already cut them to kIpBytes
// and kBrokerBytes.
ServerAddressItem MakeItem(const std::string& ip, unsigned short port, const std::string& brokerid) {
  ServerAddressItem item;
  CopyGbkField(item.ip, ip);
  item.port = port;
  CopyGbkField(item.brokerid, brokerid);
  return item;
}
}  // namespace

void CServerList::Load() {
  std::vector<ServerRow> rows;
  // Rows are built into a local vector first, so the listener's reset notices bracket only the
  // swap.
  for (const auto& entry : m_map.Snapshot()) {
    ServerRow row;
    row.name = entry.first;
    row.ip = FieldText(entry.second.ip);
    row.port = std::to_string(entry.second.port);
    row.brokerid = FieldText(entry.second.brokerid);
    rows.push_back(std::move(row));
  }
  if (m_pListener) m_pListener->RowsAboutToBeReset();
  m_rows.swap(rows);
  if (m_pListener) m_pListener->RowsReset();
}

int CServerList::FindRow(const std::string& name) const {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

ServerCheck CServerList::Check(ServerFields& f, bool parsePort, unsigned short* port) {
  // Trimming and cutting come before the empty tests, so a name of blanks only counts as empty;
  // the port is trimmed but not cut.
  f.name = CutGbk(textkit::Trim(f.name), kNameBytes);
  f.ip = CutGbk(textkit::Trim(f.ip), kIpBytes);
  f.port = textkit::Trim(f.port);
  f.brokerid = CutGbk(textkit::Trim(f.brokerid), kBrokerBytes);
  if (f.name.empty()) return ServerCheck::NameEmpty;
  if (f.ip.empty()) return ServerCheck::IpEmpty;
  if (f.port.empty()) return ServerCheck::PortEmpty;
  if (f.brokerid.empty()) return ServerCheck::BrokerEmpty;
  // A port the loader would drop at the next start, or one that would wrap
  // to another port, is never stored.
  if (parsePort && !CConfig::ParsePort(f.port.c_str(), *port)) return ServerCheck::PortInvalid;
  return ServerCheck::Ok;
}

ServerRow CServerList::MakeRow(const ServerFields& f, unsigned short port) const {
  ServerRow row;
  row.name = f.name;
  row.ip = f.ip;
  // The shown port is rebuilt from the parsed number, not copied from the typed text.
  row.port = std::to_string(port);
  row.brokerid = f.brokerid;
  return row;
}

ServerCheck CServerList::Add(const ServerFields& typed) {
  ServerFields f = typed;
  unsigned short port = 0;
  const ServerCheck check = Check(f, true, &port);
  if (check != ServerCheck::Ok) return check;
  // A duplicate name is tested against the map, not the rows. The row is appended and the listener
  // told before the map takes the server.
  if (m_map.Contains(f.name)) return ServerCheck::NameExists;
  if (m_pListener) m_pListener->RowsAboutToBeInserted(RowCount(), RowCount());
  m_rows.push_back(MakeRow(f, port));
  if (m_pListener) m_pListener->RowsInserted();
  m_map.Set(f.name, MakeItem(f.ip, port, f.brokerid));
  return ServerCheck::Ok;
}

ServerCheck CServerList::Modify(const ServerFields& typed) {
  ServerFields f = typed;
  unsigned short port = 0;
  const ServerCheck check = Check(f, true, &port);
  if (check != ServerCheck::Ok) return check;
  const int row = FindRow(f.name);
  // A name without a row returns Ok and leaves the map as it is.
  if (row < 0) return ServerCheck::Ok;
  ServerRow& r = m_rows[static_cast<size_t>(row)];
  const ServerRow changed = MakeRow(f, port);
  r.ip = changed.ip;
  r.port = changed.port;
  r.brokerid = changed.brokerid;
  if (m_pListener) m_pListener->RowsChanged(row, row);
  m_map.Update(f.name, [&](ServerAddressItem& item) { item = MakeItem(f.ip, port, f.brokerid); });
  return ServerCheck::Ok;
}

ServerCheck CServerList::Delete(const ServerFields& typed) {
  ServerFields f = typed;
  // No port pointer is passed and no parsing is done, so any non-empty port text is enough to
  // delete.
  const ServerCheck check = Check(f, false, nullptr);
  if (check != ServerCheck::Ok) return check;
  const int row = FindRow(f.name);
  if (row < 0) return ServerCheck::Ok;
  if (m_pListener) m_pListener->RowsAboutToBeRemoved(row, row);
  m_rows.erase(m_rows.begin() + row);
  if (m_pListener) m_pListener->RowsRemoved();
  m_map.Erase(f.name);
  return ServerCheck::Ok;
}

bool CServerList::SetSpeed(const std::string& name, bool connected, int elapsed_ms) {
  const int row = FindRow(name);
  if (row < 0) return false;
  ServerRow& r = m_rows[static_cast<size_t>(row)];
  // The speed lives only in the rows; Load rebuilds them with the default None.
  r.speed = connected ? SpeedResult::Connected : SpeedResult::Failed;
  r.elapsed_ms = elapsed_ms;
  if (m_pListener) m_pListener->RowsChanged(row, row);
  return true;
}
