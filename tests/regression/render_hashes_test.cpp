// Rendered regressions: each row of tests/data/regression/render_hashes.txt is a batch run of
// the real program and the hash of the image it saved (pixels and palette, decoded by giflib).
// KALEIDON_REGENERATE_HASHES=1 rewrites the table from the current build; review its diff.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string TABLE = std::string(KALEIDON_TEST_DATA) + "/regression/render_hashes.txt";

struct Case {
  std::string hash;  // 16 hex digits, or "uniform" for an image of one colour
  std::string args;  // the program's arguments, one per token
};

std::vector<Case> read_table() {
  std::vector<Case> cases;
  std::ifstream in(TABLE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    cases.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return cases;
}

// FNV-1a over the size, the pixels and the colour table.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void add(uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  }
  void add16(int v) {
    add(static_cast<uint8_t>(v));
    add(static_cast<uint8_t>(v >> 8));
  }
};

// The hash of the first image of a GIF, "uniform" when it has one colour, "" when unreadable.
std::string image_hash(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return "";
  std::string result;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr) {
    const SavedImage& image = gif->SavedImages[0];
    const size_t count = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
    Hash hash;
    hash.add16(image.ImageDesc.Width);
    hash.add16(image.ImageDesc.Height);
    bool uniform = true;
    for (size_t i = 0; i < count; ++i) {
      hash.add(image.RasterBits[i]);
      uniform = uniform && image.RasterBits[i] == image.RasterBits[0];
    }
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      hash.add(c.Red);
      hash.add(c.Green);
      hash.add(c.Blue);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash.h);
    result = uniform ? "uniform" : text;
  }
  DGifCloseFile(gif, &error);
  return result;
}

// Runs the program on the arguments in a fresh directory; the hash of what it saved.
std::string render(const std::string& args, int index, int& status) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kaleidon-hash-" + std::to_string(getpid()) + "-" + std::to_string(index));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && KALEIDIR='" KALEIDON_DATA "' " +
                              KALEIDON_BIN + " " + args +
                              " batch=yes savename=out >/dev/null 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // 16-bit potential output is saved as a potential file (the GIF of double width).
  const fs::path saved = fs::exists(dir / "out.gif") ? dir / "out.gif" : dir / "out.pot";
  std::string hash = image_hash(saved.string());
  fs::remove_all(dir);
  return hash;
}

class RenderHash : public ::testing::TestWithParam<int> {};

TEST_P(RenderHash, MatchesTheRecordedImage) {
  static const std::vector<Case> cases = read_table();
  const int index = GetParam();
  ASSERT_LT(static_cast<size_t>(index), cases.size());
  const Case& c = cases[static_cast<size_t>(index)];
  int status = 0;
  const std::string hash = render(c.args, index, status);
  EXPECT_EQ(status, 0) << c.args;
  EXPECT_EQ(hash, c.hash) << c.args;
}

INSTANTIATE_TEST_SUITE_P(Table, RenderHash,
                         ::testing::Range(0, static_cast<int>(read_table().size())));

// Rewrites the table's hashes from this build; rows whose run fails are dropped and named.
TEST(RenderHashTable, Regenerate) {
  if (std::getenv("KALEIDON_REGENERATE_HASHES") == nullptr) GTEST_SKIP();
  std::vector<Case> cases = read_table();
  std::vector<std::string> lines;
  std::mutex lock;
  std::vector<std::thread> threads;
  std::vector<std::string> hashes(cases.size());
  std::vector<int> statuses(cases.size());
  std::atomic<size_t> next{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();)
        hashes[i] = render(cases[i].args, static_cast<int>(i), statuses[i]);
    });
  for (auto& t : threads) t.join();
  std::ofstream out(TABLE);
  out << "# hash (FNV-1a of size, pixels and palette; \"uniform\" for a one-colour image) and the\n"
         "# arguments of a batch run. Regenerated only on purpose: review the diff.\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    if (statuses[i] != 0 || hashes[i].empty()) {
      std::printf("dropped (status %d): %s\n", statuses[i], cases[i].args.c_str());
      continue;
    }
    out << hashes[i] << ' ' << cases[i].args << '\n';
  }
}

}  // namespace
