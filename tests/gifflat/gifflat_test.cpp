// gifflat on GIFs made by giflib: the composed picture, one 256-entry table, no extensions,
// interlacing exactly with -i; truncated and corrupt inputs end cleanly.
#include "gifflat.h"

#include "../files/gif89a_cases.h"
#include "common/temp_dir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/environment.h"

namespace kal::gifflat {
namespace {

namespace fs = std::filesystem;

// One image to be written by write_gif. The pixels hold width * height values, top row first, even
// when the image is interlaced, because write_gif reorders the rows itself. An empty local_colors
// means that the image uses the global table of 16 colours, and pixel values must stay below the
// size of the table in use.
struct Image {
  int left, top, width, height;
  bool interlaced;
  std::vector<uint8_t> pixels;  // in display order
  std::vector<GifColorType> local_colors;
};

// Entry i is (i * scale, 255 - i, i), so the red value tells which table a colour came from: entry
// 3 is 48 in ramp(16, 16) and 90 in ramp(8, 30). n must be a power of two, since GifMakeMapObject
// refuses other sizes.
std::vector<GifColorType> ramp(int n, int scale) {
  std::vector<GifColorType> c(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    c[static_cast<size_t>(i)] = {static_cast<GifByteType>(i * scale),
                                 static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i)};
  return c;
}

// Writes a GIF with giflib: a global table of 16 colours, extension blocks before each image.
void write_gif(const std::string& path, int width, int height, const std::vector<Image>& images,
               bool extensions) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  // The ASSERT macros return from the function on failure, which they can do only where it returns
  // void.
  ASSERT_NE(gif, nullptr);
  // The version goes out with the screen descriptor, so it has to be chosen before
  // EGifPutScreenDesc. Extension blocks belong to GIF89a.
  EGifSetGifVersion(gif, true);
  auto global = ramp(16, 16);
  ColorMapObject* map = GifMakeMapObject(16, global.data());
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  if (extensions) {
    const char comment[] = "made by the test";
    EGifPutComment(gif, comment);
    // The looping extension is one block with two sub-blocks, the 11-byte identifier and then the
    // loop data, so it is written as leader, blocks and trailer instead of with a single call.
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof app, app);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const Image& im : images) {
    if (extensions) {
      const GifByteType control[] = {0, 10, 0, 0};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control);
    }
    // A null map makes giflib write no local table, and the image then falls back on the global
    // one.
    ColorMapObject* local = nullptr;
    if (!im.local_colors.empty())
      local = GifMakeMapObject(static_cast<int>(im.local_colors.size()), im.local_colors.data());
    ASSERT_EQ(EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlaced, local),
              GIF_OK);
    std::vector<int> order;
    if (im.interlaced) {
      // giflib stores rows in the order it is given them, so the four interlace passes are made
      // here. For a height of 17 the order is 0, 8, 16, then 4, 12, then 2, 6, 10, 14, then the
      // odd rows.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < im.height; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < im.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // The row is a copy because EGifPutLine takes a pointer to writable pixels, and the image
      // here is const.
      std::vector<GifPixelType> row(im.pixels.begin() + y * im.width,
                                    im.pixels.begin() + (y + 1) * im.width);
      ASSERT_EQ(EGifPutLine(gif, row.data(), im.width), GIF_OK);
    }
    if (local != nullptr) GifFreeMapObject(local);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
}

// What read_output finds in a file. With no global table, colors stays 0 and the palette stays
// empty.
struct Output {
  int width = 0, height = 0, colors = 0, images = 0, extensions = 0;
  bool interlaced = false;
  std::vector<uint8_t> pixels;
  std::vector<GifColorType> palette;
};

// Returns false when giflib cannot open or decode the file, and then leaves out untouched. The
// pixels are taken from the first image by the size of the screen, so that image must cover the
// whole screen, as in the single-image files expected from gifflat.
bool read_output(const std::string& path, Output& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.colors = gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0;
    out.images = gif->ImageCount;
    // giflib keeps the extensions after the last image on the file itself and those before an
    // image with that image, so both places are added up.
    out.extensions = gif->ExtensionBlockCount;
    for (int i = 0; i < gif->ImageCount; ++i)
      out.extensions += gif->SavedImages[i].ExtensionBlockCount;
    const SavedImage& im = gif->SavedImages[0];
    out.interlaced = im.ImageDesc.Interlace;
    // giflib's slurp puts the rows of an interlaced image in display order itself.
    out.pixels.assign(im.RasterBits, im.RasterBits + out.width * out.height);
    if (gif->SColorMap != nullptr)
      out.palette.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + out.colors);
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// Pixels 1 to colors - 1 (the tables of the test GIFs have 16 or 8 entries).
std::vector<uint8_t> pattern(int w, int h, int seed, int colors = 16) {
  // Value 0 is left out so that a drawn pixel can be told from an uncovered one, which is expected
  // to be 0. With seed 7 and 8 colours the first pixel is 7 % 7 + 1 = 1, and the largest possible
  // value is 7.
  std::vector<uint8_t> p(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<size_t>(y * w + x)] =
          static_cast<uint8_t>((x * 3 + y * 5 + seed) % (colors - 1) + 1);
  return p;
}

// Runs gifflat inside the test process, in a directory of its own, so the tests use bare file
// names and can compare the complete directory listing.
class Gifflat : public test::InTempDir {
 protected:
  // Puts the program name in front as argv[0] and returns the exit status. The text is cleared
  // first, so a message found in out_ belongs to the latest run.
  int flat(std::vector<const char*> args) {
    args.insert(args.begin(), "gifflat");
    out_.clear();
    return run(static_cast<int>(args.size()), args.data(), out_);
  }
  std::string out_;
};

TEST_F(Gifflat, ComposesTwoImagesWithExtensionsAndALocalTable) {
  // The two images do not overlap: the first ends at column 29 and the second starts at column 40.
  // The second has a local table of 8 entries, so its pattern is limited to 8 colours.
  Image a{0, 0, 30, 20, false, pattern(30, 20, 1), {}};
  Image b{40, 10, 21, 17, true, pattern(21, 17, 7, 8), ramp(8, 30)};
  write_gif("in.gif", 64, 40, {a, b}, true);
  ASSERT_EQ(flat({"in.gif", "out.gif"}), 0) << out_;
  Output o;
  ASSERT_TRUE(read_output("out.gif", o));
  EXPECT_EQ(o.width, 64);
  EXPECT_EQ(o.height, 40);
  EXPECT_EQ(o.images, 1);
  EXPECT_EQ(o.colors, 256);
  EXPECT_EQ(o.extensions, 0);
  EXPECT_FALSE(o.interlaced);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      // The second image covers columns 40 to 60 and rows 10 to 26, so screen pixel (40, 10) is
      // its pixel 0.
      int expected = 0;  // not covered by an image
      if (x < 30 && y < 20) expected = a.pixels[static_cast<size_t>(y * 30 + x)];
      if (x >= 40 && x < 61 && y >= 10 && y < 27)
        expected = b.pixels[static_cast<size_t>((y - 10) * 21 + x - 40)];
      ASSERT_EQ(o.pixels[static_cast<size_t>(y * 64 + x)], expected) << x << "," << y;
    }
  // The map written is the last one read: the local table, then zeros.
  EXPECT_EQ(o.palette[3].Red, 90);
  // The 90 above is 3 * 30 from the local ramp, where the global table would give 48. Entry 20
  // lies past the 8 local entries.
  EXPECT_EQ(o.palette[20].Red, 0);
  // The work file is gone.
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find("GIFFLAT"), std::string::npos);
}

// The input is interlaced in both runs, so the second run shows that the output follows the flag
// and not the input. The height of 29 is no multiple of 8, which gives passes of 4, 4, 7 and 14
// rows.
TEST_F(Gifflat, InterlacedOutputExactlyWithTheFlag) {
  Image a{0, 0, 33, 29, true, pattern(33, 29, 3), {}};
  write_gif("in.gif", 33, 29, {a}, false);
  ASSERT_EQ(flat({"-i", "in", "inter"}), 0) << out_;  // ".GIF" added to names without '.'
  Output o;
  ASSERT_TRUE(read_output("inter.GIF", o));
  EXPECT_TRUE(o.interlaced);
  // read_output delivers rows in display order, so the same pixels are expected with and without
  // interlacing.
  EXPECT_EQ(o.pixels, a.pixels);
  ASSERT_EQ(flat({"in.gif", "plain.gif"}), 0);
  ASSERT_TRUE(read_output("plain.gif", o));
  EXPECT_FALSE(o.interlaced);
  EXPECT_EQ(o.pixels, a.pixels);
}

TEST_F(Gifflat, ImagesPastTheScreenAreClipped) {
  Image a{20, 10, 30, 20, false, pattern(30, 20, 5), {}};
  write_gif("in.gif", 32, 16, {a}, false);
  ASSERT_EQ(flat({"in.gif", "out.gif"}), 0) << out_;
  Output o;
  ASSERT_TRUE(read_output("out.gif", o));
  // Of the 30 x 20 image at (20, 10), 12 columns and 6 rows fall on the 32 x 16 screen. The two
  // pixels checked are the corners of that part: the image's (0, 0), and its (11, 5), which lands
  // on the last screen pixel, 15 * 32 + 31 = 511.
  EXPECT_EQ(o.pixels[static_cast<size_t>(10 * 32 + 20)], a.pixels[0]);
  EXPECT_EQ(o.pixels[static_cast<size_t>(15 * 32 + 31)],
            a.pixels[static_cast<size_t>(5 * 30 + 11)]);
}

TEST_F(Gifflat, UsageAndBadInput) {
  EXPECT_EQ(flat({"only-one"}), 1);
  EXPECT_NE(out_.find("GIFFLAT needs two filename arguments"), std::string::npos);
  EXPECT_EQ(flat({"missing.gif", "out.gif"}), 1);
  EXPECT_NE(out_.find(" Oops - I cannot open missing.gif as a GIF file"), std::string::npos);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // gifflat opens it.
  std::ofstream("text.gif") << "this is not a picture at all";
  EXPECT_EQ(flat({"text.gif", "out.gif"}), 1);
  EXPECT_NE(out_.find(" Oops - I cannot find a valid GIF header"), std::string::npos);
  // Six bytes make a valid signature, so the run gets past the header check and fails on the
  // screen descriptor that should follow.
  std::ofstream("short.gif") << "GIF89a";
  EXPECT_EQ(flat({"short.gif", "out.gif"}), 1);
  EXPECT_NE(out_.find(" Oops - I cannot read screen descriptor"), std::string::npos);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content, and the file is closed on return, so a run may follow at once.
void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The names in the current directory.
std::vector<std::string> directory() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted to be comparable with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// What giflib reads, gifflat flattens to the screen giflib composes; what giflib refuses,
// gifflat refuses with its message, exit 1 and no output. The conversion in memory gives the
// same bytes as the program.
TEST_F(Gifflat, ReadsWhatGiflibReadsAndRefusesWhatItRefuses) {
  for (const test::Gif89aCase& c : test::gif89a_cases()) {
    SCOPED_TRACE(c.name);
    // Without this, the output of the previous case would still be there and break the directory
    // check of a refused case.
    fs::remove("out.gif");
    put_file("in.gif", c.bytes);
    const test::GiflibScreen want = test::giflib_screen(c.bytes, 0);
    std::vector<uint8_t> in_memory;
    std::string memory_out;
    const int memory_status = flatten_bytes(c.bytes, false, in_memory, memory_out);
    if (!want.ok) {
      EXPECT_EQ(flat({"in.gif", "out.gif"}), 1);
      // Every case that giflib refuses is expected to fail with this one message, so a new case
      // refused for another reason needs its own expectation.
      EXPECT_NE(out_.find(" Oops - bad LZW code size in an image"), std::string::npos) << out_;
      EXPECT_EQ(directory(), std::vector<std::string>{"in.gif"});
      EXPECT_EQ(memory_status, 1);
      EXPECT_TRUE(in_memory.empty());
      continue;
    }
    ASSERT_EQ(flat({"in.gif", "out.gif"}), 0) << out_;
    Output o;
    ASSERT_TRUE(read_output("out.gif", o));
    EXPECT_EQ(o.width, want.width);
    EXPECT_EQ(o.height, want.height);
    EXPECT_EQ(o.pixels, want.pixels);
    EXPECT_EQ(memory_status, 0);
    // The conversion in memory must report the same text as the program, not just produce the same
    // picture.
    EXPECT_EQ(memory_out, out_);
    EXPECT_EQ(in_memory, bytes_of("out.gif"));
  }
}

// A screen of no pixels, or of more than 2^28, is refused from its 13 bytes, before the work
// file is made.
TEST_F(Gifflat, EmptyAndHugeScreensAreRefusedBeforeAnyWorkFile) {
  // The limit is 16384 * 16384 = 268435456 pixels, so 16385 x 16384 is over it by a single column.
  // The product for 65535 x 65535 is 4294836225, which does not fit a signed 32-bit integer.
  struct Case {
    int width, height;
    const char* message;
  } cases[] = {
      {0, 5, " Oops - the logical screen is 0x5: there is nothing to draw"},
      {7, 0, " Oops - the logical screen is 7x0: there is nothing to draw"},
      {16385, 16384, " Oops - the logical screen of 16385x16384 is more than the 268435456 pixels"},
      {65535, 65535, " Oops - the logical screen of 65535x65535 is more than the 268435456 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The sizes are stored low byte first: 16385 becomes 1, 64. The last three bytes are zero, so
    // no global table is announced and the file can end after these 13 bytes.
    const std::vector<uint8_t> header = {'G',
                                         'I',
                                         'F',
                                         '8',
                                         '9',
                                         'a',
                                         static_cast<uint8_t>(c.width),
                                         static_cast<uint8_t>(c.width >> 8),
                                         static_cast<uint8_t>(c.height),
                                         static_cast<uint8_t>(c.height >> 8),
                                         0,
                                         0,
                                         0};
    put_file("in.gif", header);
    EXPECT_EQ(flat({"in.gif", "out.gif"}), 1);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(out_.find("temporary"), std::string::npos) << out_;
    EXPECT_EQ(directory(), std::vector<std::string>{"in.gif"});
  }
}

// Damage after a good header: the file's own message, exit 1, and the output file that was
// there before stays as it was, with no partial file beside it.
TEST_F(Gifflat, DamagedFilesEndWithTheirMessageAndLeaveTheOutputAlone) {
  Image a{0, 0, 24, 14, false, pattern(24, 14, 2), {}};
  write_gif("whole.gif", 24, 14, {a}, true);
  const std::vector<uint8_t> whole = bytes_of("whole.gif");
  const std::vector<uint8_t> before = {'o', 'l', 'd'};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> unknown = whole, cut_data = whole, cut_extension = whole;
  // The last byte is the trailer, and 'x' is 120, the number in the expected message.
  unknown.back() = 'x';
  // Takes off the trailer, the empty block that ends the image data and the last 6 bytes of the
  // data.
  cut_data.resize(whole.size() - 8);
  // Keeps the 13 bytes of header and screen descriptor, the 48 of the global table and 10 of the
  // comment extension: 3 that introduce it and 7 of its 16 characters.
  cut_extension.resize(13 + 16 * 3 + 10);
  const Case cases[] = {
      {"no trailer", std::vector<uint8_t>(whole.begin(), whole.end() - 1),
       " Oops - the input ends before its GIF trailer"},
      {"an unknown block", unknown, " Oops - unexpected byte 120 between GIF blocks"},
      {"cut inside the image data", cut_data, " Oops - the image data are cut short"},
      {"cut inside an extension", cut_extension,
       " Oops - the input ends inside an extension block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file("bad.gif", c.bytes);
    // Written again for each case, so that the comparison below shows what this run did to an
    // existing output.
    put_file("out.gif", before);
    EXPECT_EQ(flat({"bad.gif", "out.gif"}), 1);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(bytes_of("out.gif"), before);
    EXPECT_EQ(directory(), (std::vector<std::string>{"bad.gif", "out.gif", "whole.gif"}));
  }
}

// --help and --version answer with status 0, where any other lone word gets the usage and 1.
TEST_F(Gifflat, HelpAndVersionEndWithStatusZero) {
  EXPECT_EQ(flat({"--help"}), 0);
  EXPECT_NE(out_.find("GIFFLAT needs two filename arguments"), std::string::npos);
  EXPECT_EQ(flat({"--version"}), 0);
  EXPECT_NE(out_.find(std::string("gifflat (Kaleidon ") + program_version() + ")"),
            std::string::npos)
      << out_;
  // A name without a dot gets ".GIF" added, so --help taken as a file name would show up as
  // --help.GIF.
  EXPECT_EQ(flat({"-i", "--help"}), 0);
  EXPECT_FALSE(fs::exists("--help.GIF"));
}

// Every truncation of a small GIF, and damaged bytes: a message and 1, or the picture so far;
// never a crash or a hang.
TEST_F(Gifflat, TruncatedAndCorruptInputsEndCleanly) {
  Image a{0, 0, 40, 30, true, pattern(40, 30, 9), ramp(16, 9)};
  write_gif("whole.gif", 40, 30, {a}, true);
  std::vector<char> bytes;
  {
    std::ifstream in("whole.gif", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Tries every third length, from the empty file up to just short of the whole one.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    std::ofstream("cut.gif", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(cut));
    // The old output has to go first, or read_output could succeed on the file of an earlier
    // round.
    fs::remove("out.gif");
    int status = flat({"cut.gif", "out.gif"});
    EXPECT_TRUE(status == 0 || status == 1) << cut;
    Output o;
    // Status 0 must come with a readable output, and status 1 with none.
    EXPECT_EQ(read_output("out.gif", o), status == 0) << cut;
  }
  // Starts after the 13 bytes of header and screen descriptor, so the signature and the screen
  // size stay intact and the damage falls on tables, extensions and image data.
  for (size_t at = 13; at < bytes.size(); at += 5) {
    std::vector<char> damaged = bytes;
    // Each round damages a fresh copy in one place, and the exclusive or with a nonzero value
    // always changes the byte.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    std::ofstream("bad.gif", std::ios::binary)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    fs::remove("out.gif");
    int status = flat({"bad.gif", "out.gif"});
    EXPECT_TRUE(status == 0 || status == 1) << at;
    Output o;
    EXPECT_EQ(read_output("out.gif", o), status == 0) << at;
  }
}

}  // namespace
}  // namespace kal::gifflat
