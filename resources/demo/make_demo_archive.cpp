// make_demo_archive OUT.gob: writes the small archive that ./run opens when it is given none. A few
// directories (one nested), text, pictures, a sound, binary data and one empty file, so that every
// list, the status line and every command have something to show.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive/format.h"

namespace {

struct DemoFile {
  std::string name;  // stored name, backslashes between directories
  // Holds raw bytes, zeros included, so its length comes from size() and not from a terminator.
  std::string data;
};

// Appends the low byte first, as bitmap and wave headers want it: 24 becomes the bytes 18 00 in
// hexadecimal.
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Shifting the bytes out one by one, lowest first, makes the result the same whatever the
// machine's own byte order: 2036 (0x7F4) becomes F4 07 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 24-bit bitmap of diagonal colour bands, rows padded to four bytes as the format wants.
std::string Bitmap(int width, int height, unsigned seed) {
  // Rounds up to a multiple of four: a width of 5 gives 15 bytes of pixels and a row of 16. The
  // demo's own widths, 16, 64 and 160, need no padding.
  const std::uint32_t rowSize = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixelBytes = rowSize * static_cast<std::uint32_t>(height);
  std::string out = "BM";
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
  Put32(out, 54 + pixelBytes);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  // A positive height means the rows are stored from the bottom up, so y = 0 below is the
  // picture's lowest row.
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, pixelBytes);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      // x + y stays below width + height, so the quotient is under 255, and a seed under 256 keeps
      // the band within one byte. In the 64 x 32 logo the far corner gives 94 * 255 / 96 = 249.
      const unsigned band = (static_cast<unsigned>(x + y) * 255u / static_cast<unsigned>(width + height)) ^ seed;
      row += static_cast<char>(band & 0xFF);
      row += static_cast<char>((band * 3) & 0xFF);
      row += static_cast<char>(255 - (band & 0xFF));
    }
    row.resize(rowSize, '\0');
    out += row;
  }
  return out;
}

// A quarter of a second of a 440 Hz tone, 8 kHz, 8-bit mono.
std::string Wave() {
  const std::uint32_t samples = 2000;
  std::string out = "RIFF";
  // The size leaves out the first 8 bytes: 44 of headers and 2000 of samples make 2044, and 2036
  // is stored.
  Put32(out, 36 + samples);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, 8000);
  Put32(out, 8000);
  Put16(out, 1);
  Put16(out, 8);
  out += "data";
  Put32(out, samples);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double v = std::sin(2.0 * 3.14159265358979 * 440.0 * i / 8000.0);
    // Eight-bit samples are unsigned with silence at 128, so the tone swings between 28 and 228
    // and cannot overflow the byte.
    out += static_cast<char>(static_cast<int>(128 + 100 * v));
  }
  return out;
}

// The bytes depend on the seed alone, so each run writes the same data. The multiplication is
// meant to wrap at 32 bits.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the lowest bits of such a generator repeat after a few steps.
    c = static_cast<char>((seed >> 16) & 0xFF);
  }
  return out;
}

std::string Manual() {
  std::string out = "Parcelscope demo archive\r\n========================\r\n\r\n";
  const char* topics[] = {"Browsing", "Exporting", "Importing", "Deleting", "Renaming"};
  for (const char* topic : topics) {
    out += std::string(topic) + "\r\n";
    for (int i = 0; i < 6; ++i) {
      out +=
          "  Select a directory on the left and its files appear on the right; the status line "
          "adds up the sizes of the files you select.\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// The order here is the order of both the index records and the data. A hexadecimal escape takes
// in every hex digit after it, so \xE9 must be followed by something else, as by the space and the
// comma here.
std::vector<DemoFile> DemoFiles() {
  return {
      {"readme.txt",
       "This is the Parcelscope demo archive.\r\nIt holds a few directories with files of several "
       "kinds and sizes.\r\nTry Export, Import, Delete and Rename on it: ./run writes a fresh copy "
       "each time it starts without an archive.\r\n"},
      {"Docs\\manual.txt", Manual()},
      // A name written on Windows in its own code page: the e with an acute accent is one byte.
      {"Docs\\Caf\xE9 notes.txt", "Notes taken at the caf\xE9, in Windows-1252.\r\n"},
      {"Docs\\license.txt", "Free to use, copy and change.\r\n"},
      {"Images\\logo.bmp", Bitmap(64, 32, 0)},
      {"Images\\banner.bmp", Bitmap(160, 40, 0x55)},
      {"Images\\Icons\\folder.bmp", Bitmap(16, 16, 0x2A)},
      {"Images\\Icons\\file.bmp", Bitmap(16, 16, 0x7F)},
      {"Sounds\\beep.wav", Wave()},
      {"Data\\levels.dat", Noise(40000, 7)},
      {"Data\\config.ini", "[display]\r\nwidth=640\r\nheight=480\r\n\r\n[sound]\r\nvolume=8\r\n"},
      {"Data\\placeholder.dat", ""},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_archive OUT.gob\n");
    return 2;
  }
  const std::vector<DemoFile> files = DemoFiles();
  const auto count = static_cast<std::int32_t>(files.size());
  // Only the start and the index are sized here; the data is appended later. This size must equal
  // PackedDataStart(count), or every stored offset would be wrong.
  std::string bytes(archive::kIndexStart + archive::kRecordSize * files.size(), '\0');
  archive::EncodeArchiveStart(reinterpret_cast<unsigned char*>(bytes.data()), count);
  std::int64_t offset = archive::PackedDataStart(count);
  for (std::size_t i = 0; i < files.size(); ++i) {
    archive::IndexEntry entry{};
    entry.dataOffset = static_cast<std::int32_t>(offset);
    entry.dataLength = static_cast<std::int32_t>(files[i].data.size());
    // A name that does not fit ends the run before the output is opened, so a file already there
    // is left as it was.
    if (!archive::MakeStoredName(files[i].name, entry.name)) {
      std::fprintf(stderr, "make_demo_archive: name too long: %s\n", files[i].name.c_str());
      return 1;
    }
    archive::EncodeIndexEntry(
        reinterpret_cast<unsigned char*>(bytes.data()) + archive::kIndexStart + archive::kRecordSize * i, entry);
    // An empty file adds nothing, so the placeholder, being last, has the archive's end as its
    // offset.
    offset += entry.dataLength;
  }
  // Must follow the same order as the loop above, which gave out the offsets without a gap between
  // files.
  for (const DemoFile& f : files) bytes += f.data;

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a write that fails only then, as on a full disk, is still
  // seen by the test below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_demo_archive: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
