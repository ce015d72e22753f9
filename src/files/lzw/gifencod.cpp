// GIF stream writing: sinks, the failure-remembering stream and the fixed parts of a GIF.
#include "files/lzw/gifencod.h"

namespace kal {

// Breaks the fixed parts of a GIF into bytes. The write_ functions turn their fields into put_
// calls, and these end in put_bytes, the one place that hands data to the sink and notes a
// refusal. The order of the blocks is up to the caller, as nothing here checks it.
bool MemorySink::write(const uint8_t* data, size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

void GifStream::put_bytes(const uint8_t* data, size_t size) {
  // An empty block, such as a colour table of no entries, never reaches the sink.
  if (failed_ || size == 0) return;
  if (!sink_.write(data, size)) failed_ = true;
}

void GifStream::put_byte(int value) {
  uint8_t b = static_cast<uint8_t>(value);
  put_bytes(&b, 1);
}

void GifStream::put_word(int value) {
  // Low byte first: 320 (0x140) goes out as 0x40, 0x01. Bits above the sixteenth are dropped.
  uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
  put_bytes(b, 2);
}

void GifStream::put_text(const char* text) {
  while (*text != '\0') put_byte(*text++);
}

void GifStream::flush() {
  if (!failed_ && !sink_.flush()) failed_ = true;
}

void write_gif_header(GifStream& out, GifVersion version) {
  out.put_text(version == GifVersion::Gif87a ? "GIF87a" : "GIF89a");
}

void write_screen_descriptor(GifStream& out, int width, int height, int flags, int background,
                             int aspect) {
  out.put_word(width);
  out.put_word(height);
  out.put_byte(flags);
  out.put_byte(background);
  out.put_byte(aspect);
}

void write_color_table(GifStream& out, const uint8_t* rgb, int entries) {
  out.put_bytes(rgb, static_cast<size_t>(entries) * 3);
}

void write_image_descriptor(GifStream& out, int left, int top, int width, int height, int flags) {
  out.put_byte(',');
  out.put_word(left);
  out.put_word(top);
  out.put_word(width);
  out.put_word(height);
  out.put_byte(flags);
}

}  // namespace kal
