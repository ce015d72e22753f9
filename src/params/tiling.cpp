// Joining the tiles of an image made in pieces into one GIF whose logical screen holds them
// side by side, each tile an image of its own at its place.
#include <cstdio>
#include <string>
#include <vector>

#include "params/param_writer.h"
#include "platform/files.h"

namespace kal {

namespace {

// One character for each index keeps the names at a fixed length, column first and then row: tile
// (10, 2) is "kamig_a2.gif". Reading and the final deletion both build their names here.
std::string tile_name(int i, int j) {
  return std::string("kamig_") + tile_char(i) + tile_char(j) + ".gif";
}

// Low byte first, as GIF stores its words: bytes 0x80 0x02 give 640. The caller must have checked
// that both bytes exist.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

void put_word(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Copies data sub-blocks up to and including the zero-length block; false on early end.
bool copy_sub_blocks(const std::vector<uint8_t>& in, size_t& at, std::vector<uint8_t>* out) {
  for (;;) {
    if (at >= in.size()) return false;
    const size_t n = in[at];
    // The length byte and its data must both lie inside the file before they are copied. On
    // success `at` stands just behind the terminating zero block.
    if (at + 1 + n > in.size()) return false;
    if (out != nullptr) out->insert(out->end(), in.begin() + at, in.begin() + at + 1 + n);
    at += 1 + n;
    if (n == 0) return true;
  }
}

}  // namespace

// Builds the whole joined file in memory, so a bad tile ends the run with status 1 before anything
// is written or deleted.
int combine_tiles(int x, int y, const std::string& dir, std::string& log) {
  const std::string output = "kaleimig.gif";
  char line[256];
  std::snprintf(line, sizeof line, " \n Generating multi-image GIF file %s using", output.c_str());
  log += line;
  std::snprintf(line, sizeof line, " %d X and %d Y components\n\n", x, y);
  log += line;
  if (x < 1 || y < 1 || x > MAX_TILES || y > MAX_TILES) {
    log += "X and Y components must be 1 to 36\n";
    return 1;
  }

  std::vector<uint8_t> out;
  int width = 0, height = 0, table_bytes = 0;
  for (int j = 0; j < y; ++j) {
    for (int i = 0; i < x; ++i) {
      const std::string name = tile_name(i, j);
      std::vector<uint8_t> in;
      if (!read_file(join_path(dir, name), in)) {
        log += "Can't open file " + name + "!\n";
        return 1;
      }
      // The 6-byte signature and the 7-byte screen descriptor must be there before the fields
      // below are read.
      if (in.size() < 13) {
        log += "\a Process failed = early EOF on input file " + name + "\n";
        return 1;
      }
      const int w = word_at(in, 6), h = word_at(in, 8);
      // Bit 7 says that a global colour table follows, the low three bits give its size: 0xF7
      // means 3 * 256 = 768 bytes.
      const int table = (in[10] & 0x80) ? 3 * (1 << ((in[10] & 7) + 1)) : 0;
      if (i == 0 && j == 0) {
        width = w;
        height = h;
        table_bytes = table;
        if (in.size() < static_cast<size_t>(13 + table)) {
          log += "\a Process failed = early EOF on input file " + name + "\n";
          return 1;
        }
        // The first tile's header and colour table serve the whole picture. Later tiles are
        // compared by size and table length only, and their own global tables are skipped.
        out.assign(in.begin(), in.begin() + 13 + table);
        out[3] = '8';
        out[4] = '7';
        out[5] = 'a';
        put_word(out, 6, static_cast<uint32_t>(w) * static_cast<uint32_t>(x));
        put_word(out, 8, static_cast<uint32_t>(h) * static_cast<uint32_t>(y));
        out[12] = 0;
      } else if (w != width || h != height || table != table_bytes) {
        log += "File " + name + " doesn't have the same resolution as its predecessors!\n";
        return 1;
      }
      size_t at = 13 + static_cast<size_t>(table);
      bool complete = at <= in.size();
      // Stops at the tile's trailer without copying it, so that the next tile's images can follow
      // in the same stream.
      while (complete && at < in.size() && in[at] != ';') {
        const uint8_t kind = in[at++];
        if (kind == ',') {
          if (at + 9 > in.size()) {
            complete = false;
            break;
          }
          std::vector<uint8_t> descriptor(in.begin() + at, in.begin() + at + 9);
          // Moves the image from its place in the tile to its place on the joined screen: with
          // tiles 320 wide, column 2 adds 640 to the left edge.
          put_word(descriptor, 0, word_at(descriptor, 0) + static_cast<uint32_t>(i * width));
          put_word(descriptor, 2, word_at(descriptor, 2) + static_cast<uint32_t>(j * height));
          out.push_back(',');
          out.insert(out.end(), descriptor.begin(), descriptor.end());
          at += 9;
          if (descriptor[8] & 0x80) {
            const size_t local = 3u * (1u << ((descriptor[8] & 7) + 1));
            if (at + local > in.size()) {
              complete = false;
              break;
            }
            out.insert(out.end(), in.begin() + at, in.begin() + at + local);
            at += local;
          }
          if (at >= in.size()) {
            complete = false;
            break;
          }
          out.push_back(in[at++]);  // the code size
          // The compressed data is copied as it stands; moving an image changes only its
          // descriptor.
          complete = copy_sub_blocks(in, at, &out);
        } else if (kind == '!') {
          if (at >= in.size()) {
            complete = false;
            break;
          }
          ++at;  // the label
          // With no output given, the extension is stepped over and dropped, which suits the "87a"
          // signature set above.
          complete = copy_sub_blocks(in, at, nullptr);
        }
      }
      // Reaching the end of the data without a trailer also counts as a cut-off tile.
      if (!complete || at >= in.size()) {
        log += "\a Process failed = early EOF on input file " + name + "\n";
        return 1;
      }
    }
  }
  out.push_back(';');

  // The joined file replaces an older one only once it is complete.
  WorkFile file;
  if (!file.create_unique(dir, ".kaleimig-", ".part")) {
    log += "Cannot create output file " + output + "!\n";
    return 1;
  }
  if (!file.write_at(0, out.data(), out.size()) || !file.keep_as(join_path(dir, output))) {
    file.remove();
    log += "\a Process failed = out of disk space?\n";
    return 1;
  }
  // The tiles are the only source of the picture, so they go only after the joined file has its
  // final name.
  for (int j = 0; j < y; ++j)
    for (int i = 0; i < x; ++i) remove_file(join_path(dir, tile_name(i, j)));
  log += "File " + output + " has been created (and its component files deleted)\n";
  return 0;
}

}  // namespace kal
