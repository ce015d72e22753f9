// The information blocks of saved images: the byte layouts of the blocks, their framing as
// application extensions, and the writer that appends them after the image data.
#include "files/info_blocks.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "bignum/arb_precision.h"
#include "types/fractal_types.h"

namespace kal {

// Turns the settings of an image into byte blocks inside a GIF stream and turns such bytes back
// into settings. On the way out, write_info_blocks fills a FractalInfoBlock from the snapshot,
// writes the optional blocks that apply, and writes the main block last because it carries the
// total size of them all. The main block is packed and unpacked through one field list,
// each_info_field, with an InfoWriter or an InfoReader as its visitor. The smaller blocks go
// through sequential cursors, so there the order of calls is the layout. Values are built from
// single bytes by shifts, which keeps the format independent of the host's byte order and struct
// padding.
InfoBlockHooks info_block_hooks;

namespace {

// ---- Little-endian bytes ----

void put_u16(uint8_t* b, int v) {
  // Only the low 16 bits are kept: -2 is stored as FE FF, and get_i16 turns that back into -2.
  b[0] = static_cast<uint8_t>(v & 0xFF);
  b[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put_u32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The two bytes first form an int from 0 to 65535, and the cast restores the sign: FE FF gives
// 65534, which becomes -2.
int16_t get_i16(const uint8_t* b) {
  return static_cast<int16_t>(b[0] | (b[1] << 8));
}
uint32_t get_u32(const uint8_t* b) {
  uint32_t v = 0;
  // The byte is widened before the shift. Without the cast it would be a signed int, and a byte of
  // 128 or more shifted by 24 would run into the sign bit.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
  return v;
}
uint64_t get_u64(const uint8_t* b) {
  uint64_t v = 0;
  // The cast to 64 bits must come before the shift, because shifting an int by 32 or more is
  // undefined.
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

// The kind of a field, from the type of the member that holds it.
template <class T>
constexpr InfoFieldKind info_kind_of() {
  // The tests run from special to general. A char would otherwise count as a BYTE, and float and
  // double would fall through the size tests to LONG.
  if constexpr (std::is_same_v<T, char>)
    return InfoFieldKind::TEXT;
  else if constexpr (std::is_same_v<T, float>)
    return InfoFieldKind::FLOAT;
  else if constexpr (std::is_same_v<T, double>)
    return InfoFieldKind::DOUBLE;
  else if constexpr (sizeof(T) == 1)
    return InfoFieldKind::BYTE;
  else if constexpr (sizeof(T) == 2)
    return InfoFieldKind::WORD;
  else
    return InfoFieldKind::LONG;
}

// Where element i of field f starts, checked against the member's kind and length.
template <class T, class Byte>
Byte* info_field_at(Byte* block, InfoField f, size_t i, size_t count) {
  // The caller names T explicitly, since no argument reveals it. Byte is deduced as const or not,
  // so the writer and the reader share this address calculation. The assert catches a member whose
  // type or array length disagrees with the layout table, but only in builds that keep asserts;
  // without them count has no other use.
  const InfoFieldLayout& row = INFO_BLOCK_LAYOUT[f];
  assert(row.kind == info_kind_of<T>() && count == row.count && "field of the wrong kind");
  (void)count;
  return block + row.offset + i * info_kind_size(row.kind);
}

// Writes a member of the main block at the offset of its field.
class InfoWriter {
 public:
  // The buffer is borrowed and must span the whole main block, because fields are written at their
  // table offsets without a bounds check.
  explicit InfoWriter(uint8_t* bytes) : b_(bytes) {}
  template <class T>
  void operator()(InfoField f, const T& v) const {
    put(info_field_at<T>(b_, f, 0, 1), v);
  }
  // Arrays are written element by element; text stops at its NUL and the rest stays zero.
  template <class T, size_t N>
  void operator()(InfoField f, const T (&v)[N]) const {
    for (size_t i = 0; i < N; ++i) {
      // The loop does not clear what follows the NUL; those bytes are zero because pack_info_block
      // supplies a zeroed buffer. For other element types the first operand is false, so a zero
      // number is written like any other and does not end the array.
      if (std::is_same_v<T, char> && v[i] == '\0') break;
      put(info_field_at<T>(b_, f, i, N), v[i]);
    }
  }

 private:
  template <class T>
  static void put(uint8_t* p, T v) {
    // Floating-point values are stored by bit pattern, not converted, so they come back exactly.
    // This chain and the one in InfoReader::get must treat each type alike.
    if constexpr (std::is_same_v<T, float>)
      put_u32(p, std::bit_cast<uint32_t>(v));
    else if constexpr (std::is_same_v<T, double>)
      put_u64(p, std::bit_cast<uint64_t>(v));
    else if constexpr (sizeof(T) == 1)
      *p = static_cast<uint8_t>(v);
    else if constexpr (sizeof(T) == 2)
      put_u16(p, v);
    else
      put_u32(p, static_cast<uint32_t>(v));
  }
  uint8_t* b_;
};

// Reads a member of the main block from the offset of its field.
class InfoReader {
 public:
  explicit InfoReader(const uint8_t* bytes) : b_(bytes) {}
  template <class T>
  void operator()(InfoField f, T& v) const {
    // T has to be spelled out for get, because it appears only in the return type.
    v = get<T>(info_field_at<T>(b_, f, 0, 1));
  }
  template <class T, size_t N>
  void operator()(InfoField f, T (&v)[N]) const {
    // All N elements are read, text included. No terminator is added, so a text field filled to
    // its last byte comes back without a NUL.
    for (size_t i = 0; i < N; ++i) v[i] = get<T>(info_field_at<T>(b_, f, i, N));
  }

 private:
  template <class T>
  static T get(const uint8_t* p) {
    // This is the inverse of InfoWriter::put. Two-byte members pass through get_i16, and the final
    // cast gives an unsigned member its original value again.
    if constexpr (std::is_same_v<T, float>)
      return std::bit_cast<float>(get_u32(p));
    else if constexpr (std::is_same_v<T, double>)
      return std::bit_cast<double>(get_u64(p));
    else if constexpr (sizeof(T) == 1)
      return static_cast<T>(*p);
    else if constexpr (sizeof(T) == 2)
      return static_cast<T>(get_i16(p));
    else
      return static_cast<T>(get_u32(p));
  }
  const uint8_t* b_;
};

// A sequential little-endian cursor for the smaller blocks.
class Cursor {
 public:
  // The cursor neither owns nor checks the buffer, so the caller must provide room for everything
  // it is going to write.
  explicit Cursor(uint8_t* bytes) : b_(bytes) {}
  void word(int v) {
    put_u16(b_ + pos_, v);
    pos_ += 2;
  }
  void dbl(double v) {
    put_u64(b_ + pos_, std::bit_cast<uint64_t>(v));
    pos_ += 8;
  }
  size_t pos() const { return pos_; }

 private:
  uint8_t* b_;
  size_t pos_ = 0;
};

// The reading counterpart of Cursor. A block must be read with the same sequence of word and dbl
// calls that wrote it, since one call left out or swapped shifts every later value.
class ReadCursor {
 public:
  explicit ReadCursor(const uint8_t* bytes) : b_(bytes) {}
  int16_t word() {
    // The position moves first so that the value can be returned directly; the read then steps
    // back by the size just added.
    pos_ += 2;
    return get_i16(b_ + pos_ - 2);
  }
  double dbl() {
    pos_ += 8;
    return std::bit_cast<double>(get_u64(b_ + pos_ - 8));
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* b_;
  size_t pos_ = 0;
};

// Values outside the range go to the nearest limit instead of wrapping: 100000 becomes 32767,
// where a bare cast would give -31072. The upper limit can be lowered, but must stay within 16
// bits for the cast to keep the value.
int16_t clamp16(int32_t v, int32_t high = INT16_MAX) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, high));
}

// Decides three things in a save: whether a name block is written, whether its parameter flags
// come from the snapshot, and whether max_fn is stored.
bool is_formula_type(int t) {
  return t == TYPE_FORMULA || t == TYPE_FORMULA_FP;
}
bool is_ifs_type(int t) {
  return t == TYPE_IFS || t == TYPE_IFS3D;
}

// The target has one element more than the longest stored name. Clearing all of it first
// guarantees a terminating NUL even when a longer name is cut, and the source needs no NUL if it
// fills its own array.
void copy_name(char (&to)[NAME_BLOCK_NAME_SIZE + 1], const EntryName& from) {
  std::memset(to, 0, sizeof to);
  for (size_t i = 0; i < from.size() && from[i] != '\0' && i < NAME_BLOCK_NAME_SIZE; ++i)
    to[i] = from[i];
}

// Every field of the main block with the member that holds it, in layout order. Packing and
// unpacking both walk this one list, so the two cannot drift apart.
template <class Info, class Visit>
void each_info_field(Info& info, Visit&& v) {
  // Info is deduced const when packing and mutable when unpacking. Each call finds its own offset
  // in INFO_BLOCK_LAYOUT, so the table, not the order here, decides the position in the file. A
  // field left out of this list would stay zero in the packed bytes and would not be read back.
  v(IF_INFO_ID, info.info_id);
  v(IF_ITERATIONS_OLD, info.iterations_old);
  v(IF_FRACTAL_TYPE, info.fractal_type);
  v(IF_XMIN, info.xmin);
  v(IF_XMAX, info.xmax);
  v(IF_YMIN, info.ymin);
  v(IF_YMAX, info.ymax);
  v(IF_CREAL, info.creal);
  v(IF_CIMAG, info.cimag);
  v(IF_VIDEO_REGS, info.video_regs);
  v(IF_DOT_MODE, info.dot_mode);
  v(IF_X_DOTS, info.x_dots);
  v(IF_Y_DOTS, info.y_dots);
  v(IF_COLORS, info.colors);
  v(IF_VERSION, info.version);
  v(IF_PARM3_OLD, info.parm3_old);
  v(IF_PARM4_OLD, info.parm4_old);
  v(IF_POTENTIAL, info.potential);
  v(IF_RSEED, info.rseed);
  v(IF_RFLAG, info.rflag);
  v(IF_BIOMORPH, info.biomorph);
  v(IF_INSIDE, info.inside);
  v(IF_LOG_MAP_OLD, info.log_map_old);
  v(IF_INVERT_OLD, info.invert_old);
  v(IF_DECOMP, info.decomp);
  v(IF_SYMMETRY, info.symmetry);
  v(IF_INIT_3D, info.init_3d);
  v(IF_PREVIEW_FACTOR, info.preview_factor);
  v(IF_XY_ADJUST, info.xy_adjust);
  v(IF_CROP, info.crop);
  v(IF_BRIGHT, info.bright);
  v(IF_CONVERGE, info.converge);
  v(IF_INTEROCULAR, info.interocular);
  v(IF_STEREO, info.stereo);
  v(IF_OUTSIDE, info.outside);
  v(IF_X3RD, info.x3rd);
  v(IF_Y3RD, info.y3rd);
  v(IF_CALC_MODE, info.calc_mode);
  v(IF_INIT_ORBIT_MODE, info.init_orbit_mode);
  v(IF_CALC_STATE, info.calc_state);
  v(IF_TOTAL_EXTENSION_LENGTH, info.total_extension_length);
  v(IF_DIST_EST_OLD, info.dist_est_old);
  v(IF_FLOAT_FLAG, info.float_flag);
  v(IF_BAILOUT_OLD, info.bailout_old);
  v(IF_CALC_TIME, info.calc_time);
  v(IF_TRIG_INDEX, info.trig_index);
  v(IF_FINITE_ATTRACTOR, info.finite_attractor);
  v(IF_INIT_ORBIT, info.init_orbit);
  v(IF_PERIODICITY, info.periodicity);
  v(IF_POT_16BIT, info.pot_16bit);
  v(IF_FINAL_ASPECT, info.final_aspect);
  v(IF_SYSTEM, info.system);
  v(IF_RELEASE, info.release);
  v(IF_FLAG_3D, info.flag_3d);
  v(IF_TRANSPARENT, info.transparent);
  v(IF_AMBIENT, info.ambient);
  v(IF_HAZE, info.haze);
  v(IF_RANDOMIZE, info.randomize);
  v(IF_CYCLE_RANGE, info.cycle_range);
  v(IF_DIST_EST_WIDTH, info.dist_est_width);
  v(IF_PARAMS_3_4, info.params_3_4);
  v(IF_FILL_COLOR, info.fill_color);
  v(IF_JULIBROT_RANGE, info.julibrot_range);
  v(IF_JULIBROT_Z_DOTS, info.julibrot_z_dots);
  v(IF_JULIBROT_VIEW, info.julibrot_view);
  v(IF_JULIBROT_ORBIT_TYPE, info.julibrot_orbit_type);
  v(IF_JULIBROT_MODE, info.julibrot_mode);
  v(IF_MAX_FN, info.max_fn);
  v(IF_MIIM_SIDE, info.miim_side);
  v(IF_MIIM_METHOD, info.miim_method);
  v(IF_PARAMS_5_10, info.params_5_10);
  v(IF_BAILOUT, info.bailout);
  v(IF_BAILOUT_TEST, info.bailout_test);
  v(IF_ITERATIONS, info.iterations);
  v(IF_BF_MATH, info.bf_math);
  v(IF_BF_DIGITS, info.bf_digits);
  v(IF_CONVERGE_Y, info.converge_y);
  v(IF_OLD_DEM_COLORS, info.old_dem_colors);
  v(IF_LOG_MAP, info.log_map);
  v(IF_DIST_EST, info.dist_est);
  v(IF_INVERSION, info.inversion);
  v(IF_LOG_MODE, info.log_mode);
  v(IF_STOP_PASS, info.stop_pass);
  v(IF_QUICK_CALC, info.quick_calc);
  v(IF_PROXIMITY, info.proximity);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layouts

InfoBytes pack_info_block(const FractalInfoBlock& info) {
  // The zero fill matters: bytes that no field covers, and the tail of a short text, are never
  // written afterwards.
  InfoBytes bytes{};
  each_info_field(info, InfoWriter(bytes.data()));
  return bytes;  // the future words stay zero
}

// Accepts input of any length. Shorter input is extended with zeros and longer input is cut, so
// the field reads stay inside b. Fields beyond the end of a short block come out as 0, not as the
// defaults of FractalInfoBlock, because the visitor overwrites each listed member.
FractalInfoBlock unpack_info_block(std::span<const uint8_t> bytes) {
  InfoBytes b{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), b.size()), b.begin());
  FractalInfoBlock info;
  each_info_field(info, InfoReader(b.data()));
  return info;
}

std::array<uint8_t, NAME_BLOCK_SIZE> pack_name_block(const NameBlock& names) {
  std::array<uint8_t, NAME_BLOCK_SIZE> bytes{};
  // A name that fills all NAME_BLOCK_NAME_SIZE bytes is stored without a NUL, and the reader
  // therefore stops at that length too.
  for (int i = 0; i < NAME_BLOCK_NAME_SIZE && names.name[i] != '\0'; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(names.name[i]);
  // The words start right after the full name area, however short the name is.
  Cursor c(bytes.data() + NAME_BLOCK_NAME_SIZE);
  c.word(names.uses_p1);
  c.word(names.uses_p2);
  c.word(names.uses_p3);
  c.word(names.uses_ismand);
  c.word(names.ismand);
  return bytes;  // 16 zero bytes end the block
}

NameBlock unpack_name_block(std::span<const uint8_t> bytes) {
  NameBlock names;
  // At most NAME_BLOCK_NAME_SIZE characters are copied, so the extra last element of the name
  // array is not touched.
  const size_t n = std::min<size_t>(bytes.size(), NAME_BLOCK_NAME_SIZE);
  for (size_t i = 0; i < n && bytes[i] != 0; ++i) names.name[i] = static_cast<char>(bytes[i]);
  // Anything shorter than a full block counts as a name alone, even if some of the words are
  // there. This also keeps the cursor below from reading past the input.
  if (bytes.size() < static_cast<size_t>(NAME_BLOCK_SIZE)) {
    // Older files carry the name alone.
    names.uses_p1 = names.uses_p2 = names.uses_p3 = 1;
    names.uses_ismand = 0;
    names.ismand = 1;
    return names;
  }
  ReadCursor c(bytes.data() + NAME_BLOCK_NAME_SIZE);
  names.uses_p1 = c.word();
  names.uses_p2 = c.word();
  names.uses_p3 = c.word();
  names.uses_ismand = c.word();
  names.ismand = c.word();
  return names;
}

std::array<uint8_t, EVOLVER_BLOCK_SIZE> pack_evolver_block(const EvolverInfo& e) {
  std::array<uint8_t, EVOLVER_BLOCK_SIZE> bytes{};
  Cursor c(bytes.data());
  c.word(e.evolving);
  c.word(e.grid_size);
  c.word(e.this_generation_seed);
  // This double starts at byte 6, after three words. Writing it byte by byte means the position
  // needs no alignment.
  c.dbl(e.fiddle_factor);
  c.dbl(e.param_range_x);
  c.dbl(e.param_range_y);
  c.dbl(e.param_origin_x);
  c.dbl(e.param_origin_y);
  c.word(e.grid_offset_x);
  c.word(e.grid_offset_y);
  c.word(e.grid_x);
  c.word(e.grid_y);
  c.word(e.sub_x_offset);
  c.word(e.sub_y_offset);
  c.word(e.sub_width);
  c.word(e.sub_height);
  for (int16_t m : e.mutate) c.word(m);
  c.word(e.completed);
  // Three words, five doubles and eight words take 6 + 40 + 16 = 62 bytes, and the final word 2
  // more. The remaining 34 bytes are the 17 words of mutate, so changing the length of that array
  // would move completed and trip this check.
  assert(c.pos() == 98 && "the evolver fields fill the first 98 bytes");
  return bytes;
}

EvolverInfo unpack_evolver_block(std::span<const uint8_t> bytes) {
  // Working on a zero-filled copy lets a short block be read with the full sequence below; its
  // absent fields become 0.
  std::array<uint8_t, EVOLVER_BLOCK_SIZE> b{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), b.size()), b.begin());
  ReadCursor c(b.data());
  EvolverInfo e;
  // The order and widths from here on must mirror pack_evolver_block exactly.
  e.evolving = c.word();
  e.grid_size = c.word();
  e.this_generation_seed = c.word();
  e.fiddle_factor = c.dbl();
  e.param_range_x = c.dbl();
  e.param_range_y = c.dbl();
  e.param_origin_x = c.dbl();
  e.param_origin_y = c.dbl();
  e.grid_offset_x = c.word();
  e.grid_offset_y = c.word();
  e.grid_x = c.word();
  e.grid_y = c.word();
  e.sub_x_offset = c.word();
  e.sub_y_offset = c.word();
  e.sub_width = c.word();
  e.sub_height = c.word();
  for (int16_t& m : e.mutate) m = c.word();
  e.completed = c.word();
  return e;
}

// ---------------------------------------------------------------------------------------------
// Framing

bool write_info_block(GifStream& out, int number, const uint8_t* data, size_t length) {
  out.put_byte(0x21);
  out.put_byte(0xFF);
  // The GIF application extension header announces 11 bytes: the application name and the three
  // digits written next. INFO_BLOCK_APP_NAME must therefore supply exactly 8 characters.
  out.put_byte(11);
  out.put_text(INFO_BLOCK_APP_NAME);
  char digits[8];
  // The remainder keeps the number to three digits and the format pads it, so block 2 is written
  // as 002 and the header keeps its fixed length.
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(number % 1000));
  out.put_text(digits);
  while (length > 0) {
    // GIF data goes out in sub-blocks with a one-byte length, which allows 255 bytes at most. A
    // block of 600 bytes becomes pieces of 255, 255 and 90.
    const size_t n = std::min<size_t>(length, 255);
    out.put_byte(static_cast<int>(n));
    out.put_bytes(data, n);
    data += n;
    length -= n;
  }
  // A zero length ends the chain of sub-blocks. With empty data it is the only byte after the
  // header.
  out.put_byte(0);
  // The stream is asked for errors once, after the last byte, rather than after each put.
  return !out.failed();
}

// ---------------------------------------------------------------------------------------------
// Writing

bool needs_old_release(const ImageDescription& d) {
  // A true result makes fill_info_block keep the image's own release number in the file instead of
  // the current one. Some settings count whatever the release, others only up to a certain one.
  const int r = d.image_release;
  const int t = d.fractal_type;
  const bool bof = d.inside == INSIDE_BOF60 || d.inside == INSIDE_BOF61;
  // Both ends belong to the range, and OUTSIDE_ATAN is the lower one.
  const bool odd_outside = d.outside <= OUTSIDE_REAL && d.outside >= OUTSIDE_ATAN;
  const bool popcorn =
      t == TYPE_POPCORN || t == TYPE_POPCORN_FP || t == TYPE_POPCORNJUL || t == TYPE_POPCORNJUL_FP;
  // The release limits differ between the clauses, and so do < and <=. A nonzero log_map counts at
  // release 1920 but not at 1921, while TYPE_FN_ZSQR counts at 1899 but not at 1900.
  return t == TYPE_LYAPUNOV || t == TYPE_FROTHYBASIN || t == TYPE_FROTHYBASIN_FP ||
         (bof && r < 1826) || d.old_dem_colors != 0 || d.decomp[0] == 2 ||
         (is_formula_type(t) && r <= 1920) || (d.log_map != 0 && r <= 1920) ||
         (t == TYPE_FN_ZSQR && r < 1900) || (d.inside == INSIDE_STARTRAIL && r < 1825) ||
         (d.max_iter > 32767 && r <= 1950) || (d.dist_est != 0 && r <= 1950) ||
         (odd_outside && r <= 1960) || (popcorn && r <= 1960);
}

// Fills everything the snapshot can supply. The total extension length stays unset, because only
// write_info_blocks knows which other blocks go into the file; it may also replace calc_state.
void fill_info_block(const InfoSnapshot& s, FractalInfoBlock& info) {
  const ImageDescription& d = s.desc;
  const ThreeDSettings& t = s.three_d;
  // Starting from a fresh block keeps values of an earlier use of info from surviving in fields
  // that are set only under a condition, such as the inversion.
  info = FractalInfoBlock{};
  std::memcpy(info.info_id, FRACTAL_INFO_ID, sizeof FRACTAL_INFO_ID);
  // The old 16-bit field gets the nearest value that fits, while the full count goes into
  // iterations below: 100000 is stored as 32767 here and as 100000 there.
  info.iterations_old = clamp16(d.max_iter);
  info.fractal_type = d.fractal_type;
  info.xmin = d.xmin, info.xmax = d.xmax, info.ymin = d.ymin, info.ymax = d.ymax;
  // The ten parameters are spread over three fields: 0 and 1 here, 2 and 3 in params_3_4, and 4 to
  // 9 in params_5_10.
  info.creal = d.params[0], info.cimag = d.params[1];
  const VideoModeEntry& mode = s.mode;
  info.video_regs[0] = static_cast<int16_t>(mode.ax);
  info.video_regs[1] = static_cast<int16_t>(mode.bx);
  info.video_regs[2] = static_cast<int16_t>(mode.cx);
  info.video_regs[3] = static_cast<int16_t>(mode.dx);
  info.dot_mode = static_cast<int16_t>(mode.driver_number());
  info.x_dots = static_cast<int16_t>(mode.width);
  info.y_dots = static_cast<int16_t>(mode.height);
  info.colors = static_cast<int16_t>(mode.colors);
  info.version = FRACTAL_INFO_VERSION;
  for (int i = 0; i < 3; ++i) info.potential[i] = static_cast<float>(d.pot_params[i]);
  info.rseed = d.rseed;
  info.rflag = d.rseed_given;
  info.biomorph = d.biomorph;
  info.inside = d.inside;
  info.log_map_old = clamp16(d.log_map);
  // The stored radius switches inversion on when loaded: nothing is stored while it is off.
  if (d.invert > 0)
    for (int i = 0; i < 3; ++i) {
      info.invert_old[i] = static_cast<float>(d.inversion[i]);
      info.inversion[i] = d.inversion[i];
    }
  info.decomp[0] = d.decomp[0], info.decomp[1] = d.decomp[1];
  info.symmetry = d.symmetry_override;
  // The place in this list is the place in the stored array, from sphere at index 0 to light_avg
  // at index 15, so reordering it changes the file format.
  const int16_t init_3d[16] = {
      t.sphere,          t.x_rot,           t.y_rot,           t.z_rot,
      t.x_scale,         t.y_scale,         t.roughness,       t.water_line,
      t.fill_type,       t.viewer_distance, t.x_shift,         t.y_shift,
      t.light_source[0], t.light_source[1], t.light_source[2], t.light_avg};
  std::copy(std::begin(init_3d), std::end(init_3d), info.init_3d);
  info.preview_factor = t.preview_factor;
  info.xy_adjust[0] = t.x_adjust, info.xy_adjust[1] = t.y_adjust;
  info.crop[0] = t.red_crop_left, info.crop[1] = t.red_crop_right;
  info.crop[2] = t.blue_crop_left, info.crop[3] = t.blue_crop_right;
  info.bright[0] = t.red_bright, info.bright[1] = t.blue_bright;
  info.converge = t.x_trans;
  info.interocular = t.eye_separation;
  info.stereo = t.glasses_type;
  info.outside = d.outside;
  info.x3rd = d.x3rd, info.y3rd = d.y3rd;
  // The scan mode is stored as its character code, except that '3' together with three_pass
  // becomes 127. A '3' without three_pass stays 51, which keeps the two cases apart.
  info.calc_mode =
      static_cast<uint8_t>(d.scan_mode == '3' && d.three_pass != 0 ? 127 : d.scan_mode);
  info.init_orbit_mode = d.init_orbit_mode;
  info.calc_state = s.calc_state;
  // The upper limit here is 32000, so 40000 is stored as 32000; the full value goes into dist_est
  // further down.
  info.dist_est_old = clamp16(d.dist_est, 32000);
  info.float_flag = d.float_flag;
  // Unlike the clamped fields, a bailout outside 4 to 32000 is stored as 0 and not as the nearest
  // limit: both 3 and 32001 give 0. The separate bailout field holds the value itself.
  info.bailout_old = static_cast<int16_t>(d.bailout >= 4 && d.bailout <= 32000 ? d.bailout : 0);
  info.calc_time = s.calc_time;
  std::copy(std::begin(d.trig_index), std::end(d.trig_index), info.trig_index);
  info.finite_attractor = d.finite_attractor;
  info.init_orbit[0] = d.init_orbit.re, info.init_orbit[1] = d.init_orbit.im;
  info.periodicity = d.periodicity;
  info.pot_16bit = s.pot_16bit ? 1 : 0;
  info.final_aspect = d.final_aspect;
  info.system = 0;
  // The image's own release is kept only if it is needed and not above CURRENT_RELEASE; in every
  // other case the current one is written.
  info.release = needs_old_release(d) && d.image_release <= CURRENT_RELEASE ? d.image_release
                                                                            : CURRENT_RELEASE;
  info.flag_3d = t.display_3d;
  info.transparent[0] = t.transparent[0], info.transparent[1] = t.transparent[1];
  info.ambient = t.ambient;
  info.haze = t.haze;
  info.randomize = t.randomize;
  info.cycle_range[0] = d.cycle_low, info.cycle_range[1] = d.cycle_high;
  info.dist_est_width = d.dist_est_width;
  info.params_3_4[0] = d.params[2], info.params_3_4[1] = d.params[3];
  info.fill_color = d.fill_color;
  // Each pair is stored with the maximum before the minimum.
  info.julibrot_range[0] = d.julibrot_mx_max, info.julibrot_range[1] = d.julibrot_mx_min;
  info.julibrot_range[2] = d.julibrot_my_max, info.julibrot_range[3] = d.julibrot_my_min;
  info.julibrot_z_dots = d.julibrot_z_dots;
  const float view[6] = {d.julibrot_origin, d.julibrot_depth, d.julibrot_height,
                         d.julibrot_width,  d.julibrot_dist,  d.julibrot_eyes};
  std::copy(std::begin(view), std::end(view), info.julibrot_view);
  info.julibrot_orbit_type = d.julibrot_orbit_type;
  info.julibrot_mode = d.julibrot_mode;
  info.max_fn = is_formula_type(d.fractal_type) ? s.formula_functions : int16_t{0};
  info.miim_side = static_cast<uint8_t>(d.miim_side);
  info.miim_method = static_cast<uint8_t>(d.miim_method);
  for (int i = 0; i < 6; ++i) info.params_5_10[i] = d.params[4 + i];
  info.bailout = d.bailout;
  info.bailout_test = d.bailout_test;
  info.iterations = d.max_iter;
  // 1: arbitrary precision, every pixel in big numbers; 2: by perturbation where the type has
  // it (readers that take the field as a flag see arbitrary precision either way). Images of
  // old carry 1 and come back on the exact path.
  info.bf_math = s.bf_math ? (d.perturbation != 0 ? 2 : 1) : 0;
  // The digits of the view's length, so that a reload computes at the same length.
  info.bf_digits = d.bf_digits;
  // The lengths are asked for only when the view is valid. Otherwise the digit count from the
  // description, set just above, remains.
  if (s.bf_math && arb_view_valid(d.arb_view))
    info.bf_digits = static_cast<int16_t>(arb_lengths(d).decimals);
  info.old_dem_colors = d.old_dem_colors;
  info.log_map = d.log_map;
  info.dist_est = d.dist_est;
  info.log_mode = d.log_mode;
  info.stop_pass = d.stop_pass;
  info.quick_calc = s.quick_recalc ? 1 : 0;
  info.proximity = d.proximity;
}

// The order of work matters: the optional blocks are written first while their sizes are summed,
// then the sum is put into the main block, which closes the sequence.
bool write_info_blocks(GifStream& out, const InfoSnapshot& s, bool compressor_interrupted) {
  const ImageDescription& d = s.desc;
  const int t = d.fractal_type;
  FractalInfoBlock info;
  fill_info_block(s, info);
  int32_t total = 0;
  // Writing and counting happen in one place so that the total cannot miss a block. The result of
  // the single write is dropped here; the function's result comes from the main block's write at
  // the end.
  auto block = [&](int number, const uint8_t* data, size_t length) {
    write_info_block(out, number, data, length);
    total += info_block_disk_size(static_cast<int32_t>(length));
  };

  // Resume data goes out only if the calculation can be resumed, there is data, and the
  // compression ran to its end. The test reads the snapshot's state, since the one in info is
  // changed later.
  if (s.calc_state == INFO_CALC_RESUMABLE && !s.resume.empty() && !compressor_interrupted)
    block(INFO_RESUME, s.resume.data(), s.resume.size());

  // Only these types refer to a named entry. For IFS and L-system images just the name is filled
  // in, and the other members keep the defaults of NameBlock.
  if (is_formula_type(t) || is_ifs_type(t) || t == TYPE_LSYSTEM) {
    NameBlock names;
    if (is_formula_type(t)) {
      copy_name(names.name, d.formula_name);
      names.uses_p1 = s.uses_p1;
      names.uses_p2 = s.uses_p2;
      names.uses_p3 = s.uses_p3;
      names.uses_ismand = s.uses_ismand;
      names.ismand = d.ismand;
    } else {
      copy_name(names.name, is_ifs_type(t) ? d.ifs_name : d.lsys_name);
    }
    const auto bytes = pack_name_block(names);
    block(INFO_NAMES, bytes.data(), bytes.size());
  }

  // Ranges are left out when the 3D flag is positive. Each takes two bytes, so three ranges make a
  // block of 6 bytes.
  if (!d.ranges.empty() && info.flag_3d <= 0) {
    std::vector<uint8_t> bytes(d.ranges.size() * 2);
    for (size_t i = 0; i < d.ranges.size(); ++i) put_u16(&bytes[2 * i], d.ranges[i]);
    block(INFO_RANGES, bytes.data(), bytes.size());
  }

  if (s.has_precision) block(INFO_PRECISION, s.precision.data(), s.precision.size());

  if (s.has_evolver) {
    const auto bytes = pack_evolver_block(s.evolver);
    block(INFO_EVOLVER, bytes.data(), bytes.size());
  }

  // The main block counts itself. Its size is fixed, so it can be added before the block is
  // packed, and it has to be, because the total is one of the packed fields.
  total += info_block_disk_size(FRACTAL_INFO_SIZE);
  info.total_extension_length = total;
  // After an interrupted compression the file must not claim a resumable image, as its resume
  // block was left out above. The change has to come before packing to reach the file.
  if (compressor_interrupted) info.calc_state = INFO_CALC_PARAMS_CHANGED;
  const InfoBytes bytes = pack_info_block(info);
  return write_info_block(out, INFO_MAIN, bytes.data(), bytes.size());
}

}  // namespace kal
