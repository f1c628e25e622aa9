// Reading files that other programs or the user control: only regular files,
// up to the caller's limit, and never waiting on what is not a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/capture_desktop.h"
#include "platform/files.h"

namespace tessellane_desktop::platform {
namespace {

using test_support::TempFolder;
using test_support::write_text;
namespace fs = std::filesystem;

TEST(ReadFile, ReadsOnlyRegularFilesWithinTheLimit) {
  TempFolder folder;
  write_text(folder / "small", "12345");
  write_text(folder / "empty", "");
  write_text(folder / "sparse", "");
  fs::resize_file(folder / "sparse", std::uint64_t{2} << 30);
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "folder");
  fs::create_symlink(folder / "small", folder / "link");
  fs::create_symlink("/dev/zero", folder / "zero");

  using Bytes = std::optional<std::vector<unsigned char>>;
  const Bytes five = std::vector<unsigned char>{'1', '2', '3', '4', '5'};
  struct Case {
    const char* name;
    std::size_t limit;
    Links links;
    Bytes expected;
  };
  const Case cases[] = {
      {"small", 5, Links::Refuse, five},
      {"small", 4, Links::Follow, std::nullopt},  // one byte over the limit
      {"empty", 0, Links::Refuse, std::vector<unsigned char>{}},
      {"sparse", 64 << 20, Links::Follow, std::nullopt},
      {"fifo", 1024, Links::Follow, std::nullopt},  // no writer: would block a plain open
      {"folder", 1024, Links::Follow, std::nullopt},
      {"zero", 1024, Links::Follow, std::nullopt},  // a device, through a link
      {"link", 1024, Links::Follow, five},
      {"link", 1024, Links::Refuse, std::nullopt},
      {"missing", 1024, Links::Follow, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_file(folder / c.name, c.limit, c.links), c.expected) << c.name;
}

}  // namespace
}  // namespace tessellane_desktop::platform
