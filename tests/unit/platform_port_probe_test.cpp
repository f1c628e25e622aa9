// Whose socket took a connection, read from recorded kernel socket tables.
#include <gtest/gtest.h>

#include "platform/port_probe.h"

namespace tessellane_desktop::platform {
namespace {

// Port 4370 is 1112 in hexadecimal, 40000 is 9C40, 40001 is 9C41.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1112 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 31337 1 0000 100 0 0 10 0\n"
    "   1: 0100007F:1112 0100007F:9C41 06 00000000:00000000 03:00001751 00000000     0        0 0 3 0000\n"
    "   2: 0100007F:9C40 0100007F:1112 01 00000000:00000000 00:00000000 00000000     0        0 41 1 0000 20 4 30 10 -1\n"
    "   3: 0100007F:1112 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1001        0 42 1 0000 20 4 30 10 -1\n";

TEST(SocketTable, TheAcceptedSocketTellsItsOwner) {
  const std::string_view lo = "0100007F";
  EXPECT_EQ(socket_owner_in_table(kTcp, lo, 4370, lo, 40000), 1001u);
  // Our own end of the connection is another row, with the ends swapped.
  EXPECT_EQ(socket_owner_in_table(kTcp, lo, 40000, lo, 4370), 0u);
  // A TIME_WAIT entry has no owner; a port nobody connected from, no row.
  EXPECT_EQ(socket_owner_in_table(kTcp, lo, 4370, lo, 40001), std::nullopt);
  EXPECT_EQ(socket_owner_in_table(kTcp, lo, 4370, lo, 40002), std::nullopt);
  EXPECT_EQ(socket_owner_in_table("", lo, 4370, lo, 40000), std::nullopt);
  EXPECT_EQ(socket_owner_in_table("garbage\n\n  7: 0100007F:1112", lo, 4370, lo, 40000), std::nullopt);
}

TEST(SocketTable, AnIpv6SocketThatTookAnIpv4ConnectionIsFoundByItsMappedAddress) {
  constexpr std::string_view kTcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:1112 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000   1001        0 7 1 0\n"
      "   1: 0000000000000000FFFF00000100007F:1112 0000000000000000FFFF00000100007F:9C40 01 00000000:00000000 00:00000000 00000000   1001        0 8 1 0\n";
  const std::string_view mapped = "0000000000000000FFFF00000100007F";
  EXPECT_EQ(socket_owner_in_table(kTcp6, mapped, 4370, mapped, 40000), 1001u);
  EXPECT_EQ(socket_owner_in_table(kTcp6, "0100007F", 4370, "0100007F", 40000), std::nullopt);
}

}  // namespace
}  // namespace tessellane_desktop::platform
