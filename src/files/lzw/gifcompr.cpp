// The LZW compressor of GIF image data.
#include "files/lzw/gifcompr.h"

#include <algorithm>
#include <cassert>

namespace kal {

namespace {

constexpr uint32_t MASKS[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                              0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                              0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
static_assert(std::size(MASKS) == 17, "one mask per bit count 0..16");

// The largest code of a width; at the full width the table may fill up to the last code.
constexpr int max_code(int n_bits) {
  // At 12 bits this gives 4096, which free_ent_ never exceeds, so the width cannot grow to 13. At
  // 9 bits it gives 511.
  return n_bits == LZW_MAXBITS ? LZW_MAXMAXCODE : (1 << n_bits) - 1;
}

}  // namespace

int LzwCompressor::compress(GifStream& out, int init_bits, PixelSource& source,
                            KeyCheck key_check) {
  assert(init_bits >= 3 && init_bits <= 9 && "first code width out of range");
  out_ = &out;
  g_init_bits_ = init_bits;
  cur_accum_ = 0;
  cur_bits_ = 0;
  n_bits_ = g_init_bits_;
  maxcode_ = max_code(n_bits_);
  clear_code_ = 1 << (init_bits - 1);
  eof_code_ = clear_code_ + 1;
  free_ent_ = clear_code_ + 2;
  clear_flg_ = false;
  a_count_ = 0;
  cl_hash();
  output(clear_code_);

  // Pixel values above the code size cannot be coded; keep them inside it.
  const int pixel_mask = clear_code_ - 1;
  const int width = source.width();
  const int rows = source.rows();
  int ent = 0;
  bool have_prefix = false;
  int interrupted = 0;
  bool ended = false;
  for (int n = 0; n < rows && !ended; ++n) {
    const uint8_t* bytes = source.row(n);
    for (int x = 0; x < width; ++x) {
      int c = bytes != nullptr ? bytes[x] : source.pixel(x, n);
      if (c < 0) {
        ended = true;
        break;
      }
      c &= pixel_mask;
      if (!have_prefix) {
        ent = c;
        have_prefix = true;
        continue;
      }
      // The pixel sits above the 12 prefix bits, so each pair has its own non-negative key. The
      // slot index below stays under 4096, inside the table.
      const int32_t fcode = (static_cast<int32_t>(c) << LZW_MAXBITS) + ent;
      int i = (c << LZW_HASH_SHIFT) ^ ent;
      if (htab_[i] == fcode) {
        ent = codetab_[i];
        continue;
      }
      if (htab_[i] >= 0) {
        // Secondary probe, stepping backwards by (hsize - i).
        const int disp = i == 0 ? 1 : LZW_HSIZE - i;
        bool found = false;
        // With i = 100 the step is 4903, so the probe visits 200, then 300. The prime table size
        // lets any step reach every slot.
        do {
          i -= disp;
          if (i < 0) i += LZW_HSIZE;
          if (htab_[i] == fcode) {
            found = true;
            break;
          }
        } while (htab_[i] > 0);
        if (found) {
          ent = codetab_[i];
          continue;
        }
      }
      // The prefix goes out before its extension is stored, so the width check in output() sees
      // the table without the new entry, just as a decoder does.
      output(ent);
      ent = c;
      if (free_ent_ < LZW_MAXMAXCODE) {
        codetab_[i] = static_cast<uint16_t>(free_ent_++);
        htab_[i] = fcode;
      } else {
        // The unmatched pixel stays in ent as the next prefix. Being a plain pixel value, it is
        // still valid after the clear.
        cl_block();
      }
    }
    if (ended) break;
    source.row_done(n);
    if (key_check != nullptr && key_check()) {
      interrupted = 1;
      break;
    }
  }
  // The pending prefix is written after an early end or a key stop too. Without any pixels only
  // the clear and end codes appear.
  if (have_prefix) output(ent);
  output(eof_code_);
  out_ = nullptr;
  return interrupted;
}

void LzwCompressor::output(int code) {
  cur_accum_ &= MASKS[cur_bits_];
  if (cur_bits_ > 0) {
    cur_accum_ |= static_cast<uint32_t>(code) << cur_bits_;
  } else {
    cur_accum_ = static_cast<uint32_t>(code);
  }
  cur_bits_ += n_bits_;
  while (cur_bits_ >= 8) {
    // At 3 bits, codes 4, 1 and 5 pack to 0x14C: byte 0x4C leaves, and one bit waits.
    char_out(static_cast<int>(cur_accum_ & 0xFF));
    cur_accum_ >>= 8;
    cur_bits_ -= 8;
  }

  // The width grows when the next code would not fit, or returns to the start after a clear.
  if (free_ent_ > maxcode_ || clear_flg_) {
    if (clear_flg_) {
      n_bits_ = g_init_bits_;
      maxcode_ = max_code(n_bits_);
      clear_flg_ = false;
    } else {
      ++n_bits_;
      maxcode_ = max_code(n_bits_);
    }
  }

  // Up to seven bits remain here; they leave as one zero-padded byte.
  if (code == eof_code_) {
    while (cur_bits_ > 0) {
      char_out(static_cast<int>(cur_accum_ & 0xFF));
      cur_accum_ >>= 8;
      cur_bits_ -= 8;
    }
    cur_bits_ = 0;
    flush_char();
    out_->flush();
  }
}

void LzwCompressor::cl_block() {
  cl_hash();
  free_ent_ = clear_code_ + 2;
  clear_flg_ = true;
  output(clear_code_);
}

void LzwCompressor::cl_hash() {
  // No key is negative, so -1 marks a free slot. Old codetab_ values may stay, as they are read
  // only after a key match.
  std::fill(htab_.begin(), htab_.end(), -1);
}

void LzwCompressor::char_out(int c) {
  accum_[static_cast<size_t>(a_count_++)] = static_cast<uint8_t>(c);
  if (a_count_ >= LZW_PACKET_SIZE) flush_char();
}

void LzwCompressor::flush_char() {
  // A zero length byte would end the image data for a decoder.
  if (a_count_ == 0) return;
  out_->put_byte(a_count_);
  out_->put_bytes(accum_.data(), static_cast<size_t>(a_count_));
  a_count_ = 0;
}

}  // namespace kal
