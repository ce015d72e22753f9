// LZW encoding and decoding of a 1024 x 768 256-colour image: the bare compressor from a pixel
// buffer and the bare decoder into a line sink, and the whole GIF stream of the current image
// written from the display and read back into it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_screen.h"
#include "core/image_state.h"
#include "files/gif_reader.h"
#include "files/gif_writer.h"
#include "files/lzw/decoder.h"
#include "files/lzw/gifcompr.h"
#include "files/save_snapshot.h"
#include "video/display.h"

namespace {

// Each benchmark takes 0 for the bands or 1 for noise and builds its picture before the timed
// loop, so only the coding is measured. The bare compressor pulls pixels from BufferSource through
// a GifStream into a sink that merely counts, and the bare decoder reads a block that compressed()
// made once. The GIF pair works on the global display, which has to be set up and filled before
// the snapshot is taken. Throughput counts one byte per pixel, whatever the compressed size.
constexpr int W = 1024, H = 768;

// Bands of escape counts around a Mandelbrot set, as a saved fractal looks, or plain noise.
std::vector<uint8_t> picture(bool noise) {
  std::vector<uint8_t> px(static_cast<size_t>(W) * H);
  // The fixed seed gives the same noise in each run, so timings can be compared.
  uint32_t s = 1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t c;
      if (noise) {
        // The product wraps modulo 2^32. The top byte is used because the low bits of such a
        // generator repeat after short periods. The first step gives 1015568748, whose top byte is
        // 60.
        s = s * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(s >> 24);
      } else {
        double cr = -2.5 + 3.5 * x / W, ci = -1.25 + 2.5 * y / H, zr = 0, zi = 0;
        int n = 0;
        // The cap of 255 lets the count fit a byte, and points that never escape get 255. The
        // start at zero always passes the test once, so the bands hold 1 to 255: the corner x = 0,
        // y = 0 has c = -2.5 - 1.25i and leaves after one step.
        while (n < 255 && zr * zr + zi * zi < 4) {
          // The new real part waits in t because the next line still needs the old zr.
          double t = zr * zr - zi * zi + cr;
          zi = 2 * zr * zi + ci;
          zr = t;
          ++n;
        }
        c = static_cast<uint8_t>(n);
      }
      px[static_cast<size_t>(y) * W + x] = c;
    }
  return px;
}

class BufferSource : public kal::PixelSource {
 public:
  explicit BufferSource(const std::vector<uint8_t>& px) : px_(px) {}
  int width() const override { return W; }
  int rows() const override { return H; }
  int pixel(int x, int n) override { return px_[static_cast<size_t>(n) * W + x]; }

 private:
  // Only a reference is held, so the pixel buffer must outlive the source.
  const std::vector<uint8_t>& px_;
};

class CountingSink : public kal::ByteSink {
 public:
  bool write(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  size_t bytes = 0;
};

void BM_LzwCompress(benchmark::State& state) {
  const std::vector<uint8_t> px = picture(state.range(0) != 0);
  auto lzw = std::make_unique<kal::LzwCompressor>();
  size_t out_bytes = 0;
  for (auto _ : state) {
    // A new sink for each iteration keeps out_bytes at the size of one image instead of a running
    // total.
    CountingSink sink;
    kal::GifStream out(sink);
    BufferSource src(px);
    lzw->compress(out, 9, src, nullptr);
    out_bytes = sink.bytes;
    benchmark::DoNotOptimize(out_bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H);
  // Output bytes per pixel: 393216 bytes for the 786432 pixels give 0.5, and a value above 1 means
  // the data grew.
  state.counters["ratio"] = static_cast<double>(out_bytes) / (W * H);
}
BENCHMARK(BM_LzwCompress)->ArgName("noise")->Arg(0)->Arg(1);

// The image data (code size byte, sub-blocks, terminator) of the picture.
std::vector<uint8_t> compressed(bool noise) {
  const std::vector<uint8_t> px = picture(noise);
  kal::MemorySink sink;
  kal::GifStream out(sink);
  out.put_byte(8);
  BufferSource src(px);
  auto lzw = std::make_unique<kal::LzwCompressor>();
  lzw->compress(out, 9, src, nullptr);
  // A zero-length sub-block ends GIF image data; it has to follow the compressed codes.
  out.put_byte(0);
  return sink.bytes();
}

class DiscardLines : public kal::LineSink {
 public:
  int out_line(const uint8_t* pixels, int length) override {
    // Reads the last pixel, so length must be at least 1.
    benchmark::DoNotOptimize(pixels[length - 1]);
    return 0;
  }
};

void BM_LzwDecode(benchmark::State& state) {
  const std::vector<uint8_t> data = compressed(state.range(0) != 0);
  auto decoder = std::make_unique<kal::LzwDecoder>();
  for (auto _ : state) {
    // The source is made anew so that each iteration decodes from the first byte, while the
    // decoder object is reused and its allocation stays untimed.
    kal::MemorySource src(data);
    DiscardLines lines;
    benchmark::DoNotOptimize(decoder->decode_lzw(src, W, lines, nullptr));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H);
}
BENCHMARK(BM_LzwDecode)->ArgName("noise")->Arg(0)->Arg(1);

void set_up_display() {
  kal::bench::use_memory_screen(W, H);
}

void BM_EncodeGif(benchmark::State& state) {
  set_up_display();
  const std::vector<uint8_t> px = picture(state.range(0) != 0);
  for (int y = 0; y < H; ++y)
    kal::display().write_row(y, 0, W - 1, &px[static_cast<size_t>(y) * W]);
  const kal::SaveSnapshot snap = kal::take_save_snapshot();
  for (auto _ : state) {
    CountingSink sink;
    kal::GifStream out(sink);
    benchmark::DoNotOptimize(kal::encode_gif(out, snap));
    // This runs inside the timed loop, so its cost is part of the encoding figure.
    kal::remove_progress_stripes(snap);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H);
}
BENCHMARK(BM_EncodeGif)->ArgName("noise")->Arg(0)->Arg(1);

void BM_ReadGif(benchmark::State& state) {
  set_up_display();
  const std::vector<uint8_t> px = picture(state.range(0) != 0);
  for (int y = 0; y < H; ++y)
    kal::display().write_row(y, 0, W - 1, &px[static_cast<size_t>(y) * W]);
  kal::MemorySink sink;
  kal::GifStream out(sink);
  const kal::SaveSnapshot snap = kal::take_save_snapshot();
  // The stream is encoded once, outside the timing; each iteration then reads the same bytes.
  kal::encode_gif(out, snap);
  kal::remove_progress_stripes(snap);
  for (auto _ : state) benchmark::DoNotOptimize(kal::read_gif_bytes(sink.bytes(), "bench.gif"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H);
}
BENCHMARK(BM_ReadGif)->ArgName("noise")->Arg(0)->Arg(1);

}  // namespace
