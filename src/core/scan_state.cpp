// The resume data of a calculation and the program's own scan record.
#include "core/scan_state.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/messages.h"

namespace kal {

// Keeps the resume data of a calculation as one byte block: a 16-bit version, then chunks stored
// without lengths or tags. A writer reserves the block and appends to it; a reader opens it, reads
// the same chunks in the same order and closes it. Both sides move the one resume_pos, so writing
// and reading cannot be interleaved.
ScanState scan_state;

int reserve_resume_block(ScanState& ss, size_t size, int version) {
  close_resume_data(ss);
  try {
    ss.resume_block.assign(std::max<size_t>(size, 2), 0);
  } catch (const std::bad_alloc&) {
    ss.resume_block.clear();
    stop_message(0,
                 "Warning - insufficient free memory to save status.\n"
                 "You will not be able to resume calculating this image.");
    ss.calc_state = CALC_NOT_RESUMABLE;
    return -1;
  }
  ss.resume_block[0] = static_cast<uint8_t>(version & 0xFF);
  ss.resume_block[1] = static_cast<uint8_t>((version >> 8) & 0xFF);
  ss.resume_pos = 2;
  ss.calc_state = CALC_RESUMABLE;
  return 0;
}

void append_resume_data(ScanState& ss, std::initializer_list<ResumeSource> chunks) {
  for (const ResumeSource& c : chunks) {
    // The reserved size is no limit: a chunk that would pass the end grows the block.
    if (ss.resume_pos + c.length > ss.resume_block.size())
      ss.resume_block.resize(ss.resume_pos + c.length);
    std::memcpy(ss.resume_block.data() + ss.resume_pos, c.data, c.length);
    ss.resume_pos += c.length;
  }
}

int open_resume_data(ScanState& ss) {
  if (ss.resume_block.size() < 2) return -1;
  ss.resume_open = true;
  ss.resume_pos = 2;
  return static_cast<int16_t>(ss.resume_block[0] | (ss.resume_block[1] << 8));
}

void read_resume_data(ScanState& ss, std::initializer_list<ResumeTarget> chunks) {
  for (const ResumeTarget& c : chunks) {
    // A short block (a damaged file) reads as zeros past its end.
    size_t have =
        ss.resume_pos < ss.resume_block.size() ? ss.resume_block.size() - ss.resume_pos : 0;
    size_t n = std::min(have, c.length);
    std::memcpy(c.data, ss.resume_block.data() + ss.resume_pos, n);
    std::memset(static_cast<uint8_t*>(c.data) + n, 0, c.length - n);
    // Moves by the full length even when the block ran short: with 2 bytes left, a 4-byte chunk
    // gets those and two zeros, and later chunks get only zeros.
    ss.resume_pos += c.length;
  }
}

void install_resume_block(ScanState& ss, std::vector<uint8_t> block) {
  close_resume_data(ss);
  ss.resume_block = std::move(block);
  ss.resume_pos = 0;
  ++ss.image_serial;
}

void close_resume_data(ScanState& ss) {
  // Only a block opened for reading is dropped; one just written survives this call.
  if (!ss.resume_open) return;
  ss.resume_open = false;
  ss.resume_block.clear();
  ss.resume_pos = 0;
}

}  // namespace kal
