#pragma once
// Files compiled into the program: the embedded pages, the built-in
// configuration and the page scripts. The tables are generated at build time
// by tools/embed_files.cpp.
#include <cstddef>
#include <span>
#include <string_view>

namespace tessellane_desktop::shell {

struct EmbeddedFile {
  std::string_view key;               // path from the table's root with a leading "/"
  std::string_view mime;              // Content-Type to serve it with
  std::span<const unsigned char> data;  // as stored (Brotli stream when `brotli`)
  std::size_t size;                   // size of the original file
  bool brotli;
};

struct EmbeddedTable {
  std::span<const EmbeddedFile> files;  // sorted by key

  const EmbeddedFile* find(std::string_view key) const {
    for (const auto& f : files)
      if (f.key == key) return &f;
    return nullptr;
  }
};

}  // namespace tessellane_desktop::shell

namespace tessellane_desktop::builtin {
// ui/ — the pages the local origin serves (Brotli).
const shell::EmbeddedTable& ui_assets();
// config/ — identity, permissions and capabilities (raw JSON).
const shell::EmbeddedTable& config_files();
// src/**/*.js — the shell's page API and the program's init script (raw),
// keyed by their path under src/, e.g. "/common/init_script.js".
const shell::EmbeddedTable& page_scripts();
// icons/*.png — the program's icon in its sizes (raw), e.g. "/32x32.png".
const shell::EmbeddedTable& icons();
}  // namespace tessellane_desktop::builtin
