// The settings block as the built executable file holds it: the saving code finds it
// there by its marker, and a start takes its values from there.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

const std::string kMarker = "*THIS_IS_TO_TEST_IF_I_AM_A_SMART_PROGRAMMER";  // 43 bytes

std::vector<unsigned char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The new build's block, byte for byte, from the layout: texts followed by zeros.
std::vector<unsigned char> NewBuildBlock() {
  std::vector<unsigned char> b(1114, 0);
  auto text = [&b](std::size_t offset, std::string_view s) {
    b[offset] = static_cast<unsigned char>(s.size());
    std::memcpy(&b[offset + 1], s.data(), s.size());
  };
  std::memcpy(&b[0], kMarker.data(), 43);
  text(43, "C:\\Shelvus");
  text(299, "C:\\Shelvus");
  text(555, "G:\\BackUp");
  text(811, "Kestro");
  b[1067] = 2;
  return b;
}

std::vector<std::size_t> MarkerPositions(const std::vector<unsigned char>& file) {
  std::vector<std::size_t> found;
  for (std::size_t p = 0; p + kMarker.size() <= file.size(); ++p)
    if (std::memcmp(&file[p], kMarker.data(), kMarker.size()) == 0) found.push_back(p);
  return found;
}

// Where the linker put settings::Settings: its file offset, and whether that lies in
// initialised, writable data. Found through the symbol table, independently of the marker.
struct Placement {
  bool Found = false;
  std::size_t Offset = 0;
  bool WritableData = false;
};

Placement FindSettings(const std::vector<unsigned char>& file) {
  Placement result;
  if (file.size() < sizeof(Elf64_Ehdr)) return result;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return result;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (int i = 0; i < eh.e_shnum; ++i)
    std::memcpy(&sections[i], &file[eh.e_shoff + i * sizeof(Elf64_Shdr)], sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& symtab : sections) {
    if (symtab.sh_type != SHT_SYMTAB) continue;
    const Elf64_Shdr& strtab = sections[symtab.sh_link];
    for (std::size_t k = 0; k < symtab.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, &file[symtab.sh_offset + k * sizeof(Elf64_Sym)], sizeof sym);
      const char* name = reinterpret_cast<const char*>(&file[strtab.sh_offset + sym.st_name]);
      if (std::strcmp(name, "_ZN8settings8SettingsE") != 0) continue;
      if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= sections.size()) return result;
      const Elf64_Shdr& home = sections[sym.st_shndx];
      result.Found = true;
      result.Offset = sym.st_value - home.sh_addr + home.sh_offset;
      result.WritableData =
          home.sh_type == SHT_PROGBITS && (home.sh_flags & SHF_WRITE) && sym.st_size == 1114;
      return result;
    }
  }
  return result;
}

fs::path Program() { return fs::path(KESTROVA_BINARY_DIR) / "kestrova"; }

TEST(SettingsInTheFile, NewBuildValuesAtTheBlock) {
  std::vector<unsigned char> file = ReadFile(Program());
  ASSERT_FALSE(file.empty()) << Program();
  Placement block = FindSettings(file);
  ASSERT_TRUE(block.Found) << "no symbol for the settings block in " << Program();
  EXPECT_TRUE(block.WritableData) << "the block must be initialised, writable data";
  ASSERT_LE(block.Offset + 1114, file.size());
  std::vector<unsigned char> inFile(file.begin() + block.Offset,
                                    file.begin() + block.Offset + 1114);
  std::vector<unsigned char> expected = NewBuildBlock();
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(inFile[i], expected[i]) << "block byte " << i;
}

// The saving code takes the copy of the marker nearest the end of the file, so it must
// be the block itself: no code, string, or debugging data after it may hold the marker.
TEST(SettingsInTheFile, OneMarkerFromTheBlockOn) {
  std::vector<unsigned char> file = ReadFile(Program());
  Placement block = FindSettings(file);
  ASSERT_TRUE(block.Found);
  std::vector<std::size_t> after;
  for (std::size_t p : MarkerPositions(file))
    if (p >= block.Offset) after.push_back(p);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], block.Offset);
}

TEST(SettingsInMemory, NewBuildValues) {
  std::vector<unsigned char> expected = NewBuildBlock();
  EXPECT_EQ(std::memcmp(&settings::Settings, expected.data(), expected.size()), 0);
}

// The values a start works with are the ones the file holds, not ones the compiler kept
// elsewhere: a block changed in the file shows changed. The block here is one no settings
// screen would save (a format index past the table, an odd Enabled byte, negative counts),
// which must show without reading outside a table.
TEST(SettingsInTheFile, ChangedBlockIsWhatAStartShows) {
  fixture::ScratchDir scratch("kestrova-settings");
  fs::path dir = scratch.Path;
  fs::path copy = dir / "kestrova";
  fs::copy_file(Program(), copy, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(KESTROVA_BINARY_DIR) / "kestrova-cmd", dir / "kestrova-cmd",
                fs::copy_options::overwrite_existing);

  std::vector<unsigned char> file = ReadFile(copy);
  Placement block = FindSettings(file);
  ASSERT_TRUE(block.Found);
  unsigned char* b = &file[block.Offset];
  const std::string dirText = "X:\\Changed";
  b[43] = static_cast<unsigned char>(dirText.size());
  std::memcpy(b + 44, dirText.data(), dirText.size());
  b[1067] = 200;                                                // FormatIndex past the table
  const unsigned char group0[5] = {7, 0xFB, 0xFF, 0x00, 0x80};  // Enabled 7, -5, -32768
  std::memcpy(b + 1068, group0, 5);
  WriteFile(copy, file);
  fs::permissions(copy, fs::perms::owner_all);

  std::string command = "printf x | '" + copy.string() + "' D 2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  EXPECT_NE(output.find("Shelvus Dir:   X:\\Changed"), std::string::npos) << output;
  EXPECT_NE(output.find("Catalog Dir:   C:\\Shelvus"), std::string::npos) << output;
  EXPECT_NE(output.find("ARC format:    ZIP"), std::string::npos) << output;
  EXPECT_NE(output.find("Backup SHELVUS.INI:              TRUE"), std::string::npos) << output;
  EXPECT_NE(output.find("Runs left to backup SHELVUS.INI: -5"), std::string::npos) << output;
  EXPECT_NE(output.find("Backup SHELVUS.INI every:        -32768"), std::string::npos) << output;
}

}  // namespace
