// GIF stream writing: the byte sinks a GIF is written to (a file, memory), the stream that
// remembers a failed write, and the fixed parts of a GIF (header, descriptors, colour table).
// Shared by the image writer and gifflat.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kal {

// Where the bytes of a GIF go. write() and flush() return false when the bytes could not be
// written; close() reports whatever could not be written when the sink was emptied.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const uint8_t* data, size_t size) = 0;
  virtual bool flush() { return true; }
  virtual bool close() { return true; }
};

// Collects the bytes in memory.
class MemorySink : public ByteSink {
 public:
  bool write(const uint8_t* data, size_t size) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Writes to a file created (or truncated) by open().
class FileSink : public ByteSink {
 public:
  bool open(const std::string& path) { return file_.create(path); }
  bool write(const uint8_t* data, size_t size) override { return file_.write(data, size); }
  bool flush() override { return file_.flush(); }
  bool close() override { return file_.close(); }

 private:
  OutputFile file_;
};

// The output stream of an encoder: once a write has failed, later writes are dropped and
// failed() stays true, so that callers check once after a stretch of output.
class GifStream {
 public:
  explicit GifStream(ByteSink& sink) : sink_(sink) {}
  void put_byte(int value);
  // A 16-bit little-endian value.
  void put_word(int value);
  void put_bytes(const uint8_t* data, size_t size);
  void put_text(const char* text);
  void flush();
  bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  bool failed_ = false;
};

// Screen and image descriptor flag bits.
inline constexpr int GIF_GLOBAL_TABLE = 0x80;
inline constexpr int GIF_INTERLACED = 0x40;

// "GIF87a" or "GIF89a".
enum class GifVersion { Gif87a, Gif89a };
void write_gif_header(GifStream& out, GifVersion version);
void write_screen_descriptor(GifStream& out, int width, int height, int flags, int background,
                             int aspect);
// Entries of three 8-bit components, written unchanged.
void write_color_table(GifStream& out, const uint8_t* rgb, int entries);
// The ',' separator, position, size and flags of an image.
void write_image_descriptor(GifStream& out, int left, int top, int width, int height, int flags);

}  // namespace kal
