/*
 * Writes archives into a temporary folder with TarWriter and reads them back with libarchive's own
 * reader, so the result is judged independently of the writing code. The round trip compares whole
 * maps of path to bytes. The other tests cover which paths are accepted and what an output that
 * cannot be opened reports.
 */
#include "tarball/tar_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarball-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, hence a mutable string and data().
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Every entry of the archive at `path`, read back by the library's reader.
std::map<std::string, std::string> readBack(const std::filesystem::path& path) {
  std::map<std::string, std::string> entries;
  struct archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  EXPECT_EQ(archive_read_open_filename(reader, path.c_str(), 1 << 16), ARCHIVE_OK) << archive_error_string(reader);
  archive_entry* entry = nullptr;
  // An error ends this loop just as the archive's end does; the caller notices through entries
  // missing from the map.
  while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
    // Sized from the entry's header, so the read below must deliver exactly that many bytes.
    std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    EXPECT_EQ(archive_read_data(reader, bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
    EXPECT_EQ(archive_entry_filetype(entry), AE_IFREG);
    EXPECT_EQ(archive_entry_perm(entry), 0644);
    entries[archive_entry_pathname(entry)] = bytes;
  }
  archive_read_free(reader);
  return entries;
}

TEST(TarWriterTest, WhatIsAddedReadsBackAsWritten) {
  // Declared before the writer and so destroyed after it: the folder is removed once the writer
  // has let go of the file.
  TempDir dir;
  const auto file = dir.path / "site.tar.gz";
  auto writer = tarball::TarWriter::toFile(file.string());
  ASSERT_TRUE(writer.has_value()) << writer.error().message;
  const std::string big(3 << 20, 'x');  // larger than any buffer on the way
  const std::map<std::string, std::string> written{
      {"config.toml", "title = \"Блог\"\n"},
      {"content/posts/привет.md", "---\ntitle: Привет\n---\n"},
      // Longer than the 100 bytes of a plain tar header's name.
      {"content/posts/" + std::string(60, 'a') + "-очень-длинный-адрес-статьи-о-сборке-и-запуске.md", "x"},
      {"static/media/big.bin", big},
      {"static/media/empty", ""},
  };
  // Entries go in by the map's sorted order. readBack does not look at the modification time, so
  // this value is not checked.
  for (const auto& [path, bytes] : written) ASSERT_TRUE(writer->add(path, bytes, 1700000000).has_value()) << path;
  ASSERT_TRUE(writer->close().has_value());
  EXPECT_EQ(readBack(file), written);
  EXPECT_FALSE(writer->add("late.txt", "x", 0).has_value()) << "nothing is added after close";
}

TEST(TarWriterTest, OnlyPlainRelativePathsGoIn) {
  struct Case {
    std::string path;
    bool plain;
  };
  // "..a/b" is plain because only a segment equal to ".." is refused. The last case passes its
  // length, 3, since a string built from the bare literal would stop at the NUL and become "a".
  const Case cases[] = {
      {"a.md", true},
      {"content/posts/a.md", true},
      {"static/media/x.y.jpg", true},
      {"..a/b", true},
      {"", false},
      {"/etc/passwd", false},
      {"../a", false},
      {"a/../b", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"a/..", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(tarball::isPlainEntryPath(c.path), c.plain) << c.path;

  TempDir dir;
  auto writer = tarball::TarWriter::toFile((dir.path / "a.tar.gz").string());
  ASSERT_TRUE(writer.has_value());
  // Checks that add itself applies the path rule, not just the free function.
  EXPECT_FALSE(writer->add("../escape", "x", 0).has_value());
}

TEST(TarWriterTest, AFileThatCannotBeMadeIsAnError) {
  auto writer = tarball::TarWriter::toFile("/nonexistent-folder/site.tar.gz");
  ASSERT_FALSE(writer.has_value());
  // The message must name the output, which toFile passes to open as what.
  EXPECT_NE(writer.error().message.find("/nonexistent-folder/site.tar.gz"), std::string::npos);
}

}  // namespace
