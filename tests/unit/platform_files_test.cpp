// Reading files that other programs or the user control: only regular files,
// up to the caller's limit, and never waiting on what is not a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <variant>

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

  // A refusal carries the system's reason, or the one the rule stands for.
  using Bytes = std::vector<unsigned char>;
  const Bytes five{'1', '2', '3', '4', '5'};
  struct Case {
    const char* name;
    std::size_t limit;
    Links links;
    std::variant<Bytes, std::errc> expected;
  };
  const Case cases[] = {
      {"small", 5, Links::Refuse, five},
      {"small", 4, Links::Follow, std::errc::file_too_large},  // one byte over the limit
      {"empty", 0, Links::Refuse, Bytes{}},
      {"sparse", 64 << 20, Links::Follow, std::errc::file_too_large},
      {"fifo", 1024, Links::Follow, std::errc::invalid_argument},  // no writer: would block a plain open
      {"folder", 1024, Links::Follow, std::errc::is_a_directory},
      {"zero", 1024, Links::Follow, std::errc::invalid_argument},  // a device, through a link
      {"link", 1024, Links::Follow, five},
      {"link", 1024, Links::Refuse, std::errc::too_many_symbolic_link_levels},
      {"missing", 1024, Links::Follow, std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    const auto read = read_file(folder / c.name, c.limit, c.links);
    if (const auto* bytes = std::get_if<Bytes>(&c.expected)) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().message;
      EXPECT_EQ(read.value(), *bytes) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().code, std::get<std::errc>(c.expected)) << c.name << ": " << read.error().message;
    }
  }
}

}  // namespace
}  // namespace tessellane_desktop::platform
