// modescan: the commands, the backup of an existing configuration file, the mode query, the
// filters, the sort and the file.
#include "modescan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/environment.h"
#include "platform/files.h"

namespace kal::modescan {

namespace {

// Builds a configuration file from the video modes a ModeSource reports. run() turns the command
// words into Options, moves an existing configuration to the backup name, then asks the source for
// its controller record and for the modes listed there. The modes accept_mode() lets through are
// sorted, and config_text() writes one line for each, handing out function keys in that order.
// Messages gather in a string that the caller prints.
constexpr const char* CONFIG = "kaleidon.cfg";
constexpr const char* BACKUP = "kaleicfg.old";

constexpr const char* USAGE =
    "\nModescan reads your VESA Video BIOS and writes a Kaleidon \n"
    "   kaleidon.cfg file with VESA video modes set up.\n\n"
    "Syntax: modescan [commands ...]\n"
    "   optional commands (space separated) include:\n"
    "      16        -- causes 16 color modes to be included\n"
    "      true      -- causes true color modes to be included\n"
    "      <fkey>    -- starting Kaleidon video mode key. <fkey> is \n"
    "                   one of F1, F2, ..., AF1, AF2, ..., CF1, CF1 ...\n"
    "      overwrite -- program will overwrite kaleicfg.old if it exists\n"
    "                   (note: kaleidon.cfg is always saved to kaleicfg.old)\n\n";

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string printf_string(const char* format, auto... args) {
  // Longer results are cut to 511 characters by snprintf.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

const char* yes_no(bool v) {
  return v ? "yes" : "no";
}

// Accepts a mode and fills its record, or rejects it (not a graphics mode, or a depth the
// options leave out).
bool accept_mode(uint16_t number, const ModeInfo& info, const ControllerInfo& c,
                 const Options& options, ModeRecord& record) {
  if ((info.attributes & 0x10) == 0) return false;
  // Depth 8 passes both tests, so 256-colour modes need no option; 4 needs "16", and 24 needs
  // "true".
  if (info.bits_per_pixel <= 7 && !options.show_16_color) return false;
  if (info.bits_per_pixel > 8 && !options.show_true_color) return false;
  record.number = number;
  record.bits_per_pixel = info.bits_per_pixel;
  record.width = info.width;
  record.height = info.height;
  record.color_desc = color_description(info);
  record.oem = c.oem;
  record.vendor = c.vendor;
  record.product = c.product;
  return true;
}

}  // namespace

// Matching ignores case because each word is upper-cased first. An unknown word appends the usage
// text and returns false, with the options from earlier words already set.
bool parse_commands(int argc, const char* const* argv, Options& options, std::string& out) {
  for (int i = 1; i < argc; ++i) {
    std::string word = upper(argv[i]);
    bool known = false;
    // The stored index is below FKEY_COUNT, so it can index FKEYS directly; a later key word
    // replaces an earlier one.
    for (int k = 0; k < FKEY_COUNT; ++k)
      if (word == FKEYS[k]) options.start_key = k, known = true;
    if (known) continue;
    if (word == "16") {
      options.show_16_color = true;
    } else if (!word.empty() && word[0] == 'T') {
      // Only the first letter counts, and function keys have been tried before this.
      options.show_true_color = true;
    } else if (!word.empty() && word[0] == 'O') {
      options.overwrite = true;
    } else {
      out += USAGE;
      return false;
    }
  }
  return true;
}

// Lists the channel letters from the highest bit position down, then their sizes: red 5 at 11,
// green 6 at 5 and blue 5 at 0 give "RGB 565". A mode with no fields gives an empty string, which
// config_text() replaces.
std::string color_description(const ModeInfo& info) {
  struct Field {
    int size, position;
    char letter;
  };
  std::vector<Field> fields;
  auto add = [&](int size, int position, char letter) {
    // Position 0 alone does not mean absent: the lowest channel sits there with a nonzero size.
    if (size != 0 || position != 0) fields.push_back({size, position, letter});
  };
  add(info.red_size, info.red_position, 'R');
  add(info.green_size, info.green_position, 'G');
  add(info.blue_size, info.blue_position, 'B');
  add(info.reserved_size, info.reserved_position, 'x');
  if (fields.empty()) return {};
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Field& a, const Field& b) { return a.position > b.position; });
  std::string text;
  for (const Field& f : fields) text += f.letter;
  text += ' ';
  for (const Field& f : fields) text += static_cast<char>('0' + f.size);
  return text;
}

std::string config_text(const std::vector<ModeRecord>& records, int start_key) {
  std::string text =
      "; KALEIDON.CFG File\n;key  name of adapter/mode\t| AX | BX | CX | DX |mode|  x |  y |clr| "
      "comments\n;================================================================================="
      "\n";
  int key = start_key;
  for (const ModeRecord& r : records) {
    // Once the keys run out the column stays blank, but the remaining modes are still written.
    text += printf_string("%-4s,", key < FKEY_COUNT ? FKEYS[key] : "");
    ++key;
    std::string desc = r.color_desc;
    if (desc.empty()) desc = r.bits_per_pixel > 8 ? "no description" : "Color Palette Mode";
    text += printf_string("VESA %-22s,4f02,", desc.c_str());
    text += printf_string("%-3X,   0,   0,  28,%4d,%4d,", r.number, r.width, r.height);
    switch (r.bits_per_pixel) {
      case 1:
      case 2:
      case 4:
      case 8:
        // The colour count follows from the depth: 4 gives 16 and 8 gives 256.
        text += printf_string("%4u,", 1u << r.bits_per_pixel);
        break;
      case 15:
        text += " 32k,";
        break;
      case 16:
        text += " 64k,";
        break;
      case 24:
      case 32:
        text += " 16m,";
        break;
      default:
        text += "unknown,";
        break;
    }
    text += printf_string("VESA mode from OEM %s\n", r.oem.c_str());
  }
  return text;
}

// Returns 255 when the controller query or its signature fails, and 1 for a bad command or a
// failed mode query.
int run(int argc, const char* const* argv, ModeSource& source, std::string& out) {
  // --help and --version answer with status 0 before anything is queried; -h and other unknown
  // commands still get the usage text with status 1.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      out += USAGE;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      out += std::string("modescan 1.0 (Kaleidon ") + program_version() + ")\n";
      return 0;
    }
  }
  out += "\nmodescan 1.0: writes kaleidon.cfg with the video modes of this display\n";
  Options options;
  if (!parse_commands(argc, argv, options, out)) return 1;
  out += "   Option settings (try modescan -h to see how to set):\n";
  out += printf_string("      Showing 256 color modes [%-3s]  (always)\n", "yes");
  out += printf_string("      Showing truecolor modes [%-3s]  (default no)\n",
                       yes_no(options.show_true_color));
  out += printf_string("      Showing 16 color  modes [%-3s]  (default no)\n",
                       yes_no(options.show_16_color));
  out += printf_string("      Starting FKEY           [%-3s]  (default F2)\n",
                       FKEYS[options.start_key]);
  out += printf_string("      Overwrite kaleifg.old   [%-3s]  (default no)\n\n",
                       yes_no(options.overwrite));

  // This must come before the new file is written under the same name. With both files present and
  // no overwrite command, the run stops here with status 0.
  if (file_exists(CONFIG)) {
    if (!file_exists(BACKUP)) {
      out += "kaleidon.cfg exists - renaming to kaleicfg.old\n";
      rename_file(CONFIG, BACKUP);
    } else if (options.overwrite) {
      rename_file(CONFIG, BACKUP);
    } else {
      out += "Both kaleidon.cfg and kaleicfg.old exist\n";
      out += "Please delete or rename one of them\n";
      return 0;
    }
  }

  out += "Reading your VESA Video BIOS ...\n";
  ControllerInfo controller;
  // The source has to replace this value, since the check below accepts only "VESA".
  controller.signature = "VBE2";
  // A nonzero high byte means failure: 0x004F passes, 0x014F does not.
  if (int status = source.controller(controller); (status & 0xFF00) != 0) {
    out += printf_string("Int 0x10, ax=0x4F00 failed! ax=0x%02X\n", status);
    return 255;
  }
  if (controller.signature.substr(0, 4) != "VESA") {
    out += printf_string("Bad VESA signature! (%4.4s)\n", controller.signature.c_str());
    return 255;
  }
  std::vector<ModeRecord> records;
  for (uint16_t number : controller.modes) {
    // 0xFFFF ends the mode list. The limit of 1024 counts accepted records, not modes queried.
    if (number == 0xFFFF || records.size() >= 1024) break;
    ModeInfo info;
    // One failed mode ends the run before any configuration is written.
    if (int status = source.mode(number, info); (status & 0xFF00) != 0) {
      out += printf_string("Int 0x10, ax=0x4F01 failed! ax=0x%02X\n", status);
      return 1;
    }
    ModeRecord record;
    if (accept_mode(number, info, controller, options, record)) records.push_back(record);
  }
  // Sorting by depth, then width, then height decides which mode gets which key: 800x600 at 8 bits
  // comes before 640x480 at 24. Equal modes keep the source's order.
  std::stable_sort(records.begin(), records.end(), [](const ModeRecord& a, const ModeRecord& b) {
    if (a.bits_per_pixel != b.bits_per_pixel) return a.bits_per_pixel < b.bits_per_pixel;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
  });
  out += "Begin writing kaleidon.cfg\n";
  std::string text = config_text(records, options.start_key);
  if (!write_file(CONFIG, std::vector<uint8_t>(text.begin(), text.end())))
    out += "Can't open kaleidon.cfg \n";
  out += "Done writing kaleidon.cfg\n";
  return 0;
}

}  // namespace kal::modescan
