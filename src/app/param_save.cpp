// The parameter writer as the program uses it: what describes the current image, the dialog
// of the 'b' command, and the makepar and makemig keywords.
#include "app/param_save.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "bignum/arb_precision.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "files/info_blocks.h"
#include "formula/formula.h"
#include "params/param_writer.h"
#include "platform/files.h"
#include "types/fractal_types.h"
#include "ui/screens.h"
#include "video/display.h"
#include "video/video_table.h"

namespace kal {

namespace {

// Both formula types take their parameter and function counts from formula_usage; the other types
// are looked up in the type tables.
bool is_formula_type(int type) {
  return type == TYPE_FORMULA || type == TYPE_FORMULA_FP;
}

// A null buffer gives an empty string. Any other buffer must end in a zero byte, because its
// length is found by scanning for it.
std::string text_of(const char* buffer) {
  return buffer != nullptr ? std::string(buffer) : std::string();
}

// The highest parameter index that the image's type names (the orbit type for julibrot, the
// parameters the formula uses for the formula types).
int highest_named_param(const ImageDescription& d) {
  // Indices count from 0 and run in pairs: p1 covers 0 and 1, p2 covers 2 and 3, p3 covers 4 and
  // 5. Testing from p3 down gives the highest pair in use, so a formula that uses just p2 returns
  // 3, and the range up to it also takes in p1.
  if (is_formula_type(d.fractal_type)) {
    if (formula_usage.p3_used) return 5;
    if (formula_usage.p2_used) return 3;
    if (formula_usage.p1_used) return 1;
    return -1;
  }
  // The orbit type replaces julibrot's own type only when it is valid; otherwise the names of the
  // julibrot type itself are searched.
  const int type = (d.fractal_type == TYPE_JULIBROT || d.fractal_type == TYPE_JULIBROT_FP) &&
                           valid_type(d.julibrot_orbit_type)
                       ? d.julibrot_orbit_type
                       : d.fractal_type;
  // Searching from the top makes the first hit the highest named index; unnamed gaps below it
  // don't matter. No name at all gives -1.
  for (int i = NUM_PARAMS - 1; i >= 0; --i)
    if (!param_name(type, i).empty()) return i;
  return -1;
}

// Makes the same substitutions as highest_named_param, so that the function count and the
// parameter range describe the same type.
int image_function_count(const ImageDescription& d) {
  if ((d.fractal_type == TYPE_JULIBROT || d.fractal_type == TYPE_JULIBROT_FP) &&
      valid_type(d.julibrot_orbit_type))
    return function_count(d.julibrot_orbit_type);
  if (is_formula_type(d.fractal_type)) return formula_usage.highest_fn;
  return function_count(d.fractal_type);
}

std::string current_video_key() {
  const int mode = video_tables.current_mode;
  // An index outside the built-in slots has no key to name; the check must come before the table
  // is read.
  if (mode < 0 || mode >= BUILTIN_MODE_SLOTS) return {};
  return key_name_of_code(video_tables.builtin[mode].key);
}

// Collects the state of the moment for the writer. The settings are passed as a pointer to the
// live object, so later changes to them show through, while the sizes and palette set here can be
// overridden by the caller, as make_parameter_file does.
ParamWriterInput program_writer_input() {
  const Settings& s = program_settings();
  const ImageDescription& d = s.desc;
  ParamWriterInput in;
  in.settings = &s;
  in.palette = display().palette();
  in.video_key = current_video_key();
  in.x_dots = image_state.x_dots;
  in.y_dots = image_state.y_dots;
  in.function_count = image_function_count(d);
  in.highest_param = highest_named_param(d);
  in.uses_ismand = formula_usage.uses_ismand;
  // The image's own release is kept when needs_old_release asks for it and it is below the current
  // one; all other images get CURRENT_RELEASE.
  in.reset_release =
      needs_old_release(d) && d.image_release < CURRENT_RELEASE ? d.image_release : CURRENT_RELEASE;
  // 0 is no 3D, 1 is plain 3D and 2 is 3D laid over an existing image.
  in.three_d_mode = s.three_d.display_3d == 0 ? 0 : (s.three_d.overlay_3d != 0 ? 2 : 1);
  in.three_d_file = text_of(s.files.image_to_load.data());
  // Clamped before narrowing to 16 bits: 40000 becomes 32767, where a bare cast would turn it into
  // -25536.
  in.min_delta_fixed =
      static_cast<int16_t>(std::clamp<int64_t>(image_state.min_delta_fixed, INT16_MIN, INT16_MAX));
  // A deep view: the corners with every digit it needs.
  if ((image_state.bf_math || d.arb_precision != 0) && !d.arb_view.empty()) {
    // 17 significant digits are enough to reproduce a double exactly, so a shallow view never gets
    // fewer than that.
    const int digits = std::max(digits_needed_bf(d, in.x_dots, in.y_dots, 0), 17);
    in.arb_precision = true;
    // The order matters: the test for the third corner reads xmin at index 0 and ymin at index 2.
    for (int i : {ARB_XMIN, ARB_XMAX, ARB_YMIN, ARB_YMAX})
      in.precise_corners.push_back(arb_value_text(d, i, digits));
    // The third corner only when it is not the bottom-left one of a plain rectangle.
    const std::string x3 = arb_value_text(d, ARB_X3RD, digits),
                      y3 = arb_value_text(d, ARB_Y3RD, digits);
    // Both sides were written with the same number of digits, so equal text means equal at the
    // precision saved. The list ends up with four entries for a plain rectangle and six otherwise.
    if (x3 != in.precise_corners[0] || y3 != in.precise_corners[2]) {
      in.precise_corners.push_back(x3);
      in.precise_corners.push_back(y3);
    }
  }
  return in;
}

// The sizes come from the writer input and not from the image state, so a caller that overrides
// them must do so before the comments are expanded.
CommentVariables comment_variables(const ParamWriterInput& in) {
  CommentVariables v;
  v.date_text = date_text_of(std::time(nullptr));
  v.calc_time = scan_state.calc_time;
  v.x_dots = in.x_dots;
  v.y_dots = in.y_dots;
  v.video_key = in.video_key;
  return v;
}

// The comments offered: the entry's own, each replaced by the expansion of the "comment="
// comment of its slot when that is not empty.
void offered_comments(const ParamWriterInput& in, EntryComment (&out)[MAX_COMMENTS], bool& given) {
  const ParamsState& st = program_settings().state;
  const CommentVariables vars = comment_variables(in);
  given = false;
  for (int i = 0; i < MAX_COMMENTS; ++i) {
    out[i] = st.entry_comments[i];
    const std::string source = st.comments[i].data();
    if (source.empty()) continue;
    // Set as soon as a source is present, even if its expansion turns out empty.
    given = true;
    std::vector<std::string> unknown;
    const std::string text = substitute_variables(source, vars, &unknown);
    for (const std::string& name : unknown) stop_message(0, "Unknown comment variable " + name);
    // Clearing first removes the tail of the stored comment when the new text is shorter. Text
    // beyond COMMENT_CHARS is cut off.
    out[i] = {};
    for (size_t k = 0; k < text.size() && k < COMMENT_CHARS; ++k) out[i][k] = text[k];
  }
}

// The dialog shows messages in stop boxes; the makepar run prints them to standard output instead.
void show_messages(const std::vector<std::string>& messages, bool print) {
  for (const std::string& m : messages) {
    if (print)
      std::printf("%s\n", m.c_str());
    else
      stop_message(0, m);
  }
}

// The global colour table of a GIF file in 6-bit components; false when it has none.
bool gif_global_palette(std::string name, Palette& palette) {
  if (name.find('.') == std::string::npos) name += ".gif";
  std::vector<uint8_t> bytes;
  // 13 bytes hold the signature and screen descriptor, and 768 is the largest table, 256 entries
  // of 3 bytes. Bit 7 of byte 10 says that a global table follows. The size is tested before that
  // byte is read.
  if (!read_file_prefix(name, 13 + 768, bytes) || bytes.size() < 13 || !(bytes[10] & 0x80))
    return false;
  // The low three bits hold the exponent less one: 7 gives 256 entries, 0 gives 2.
  const size_t entries = size_t{1} << ((bytes[10] & 7) + 1);
  // A table cut short is refused before the palette is touched, so the caller's palette is
  // unchanged on failure.
  if (bytes.size() < 13 + 3 * entries) return false;
  // Entries beyond a short table stay zero.
  palette = {};
  // Dropping two bits maps 0..255 to 0..63.
  for (size_t i = 0; i < 3 * entries; ++i) palette[i] = static_cast<uint8_t>(bytes[13 + i] >> 2);
  return true;
}

bool ask_replace(const std::string& question) {
  return confirm_box(question);
}

}  // namespace

// Gathers the writer input once, then shows the form until a save succeeds or the user cancels.
// The field values live outside the loop, so a refused attempt comes back with what was typed.
void save_parameter_set() {
  Settings& s = program_settings();
  ParamWriterInput in = program_writer_input();
  ParamSaveRequest request;
  offered_comments(in, request.comments, request.comments_given);
  // With fewer than 16 colours the colour fields are left out, and the default colour record goes
  // to the writer unchanged.
  const bool palette_readable = display().colors() >= 16;
  request.colours = default_colour_record(in, display().colors(), palette_readable);
  std::string entry = text_of(s.files.entry_name.data());
  if (entry.empty()) entry = "test";
  // Static, so a length typed in the dialog is offered the next time, unless a setting within the
  // limits replaces it on opening.
  static int line_length = DEFAULT_LINE_LENGTH;
  if (s.writer.max_line_length >= MIN_LINE_LENGTH && s.writer.max_line_length <= MAX_LINE_LENGTH)
    line_length = s.writer.max_line_length;

  // The labels double as lookup keys when the answers are read, so a changed label must be changed
  // there too.
  std::vector<FormField> fields = {
      {FormField::TEXT, "Parameter file", text_of(s.files.parameter_file.data()), 56},
      {FormField::TEXT, "Name", entry, 18},
      {FormField::TEXT, "Main comment", text_of(request.comments[0].data()), 56},
      {FormField::TEXT, "Second comment", text_of(request.comments[1].data()), 56},
      {FormField::TEXT, "Third comment", text_of(request.comments[2].data()), 56},
      {FormField::TEXT, "Fourth comment", text_of(request.comments[3].data()), 56},
  };
  if (palette_readable) {
    fields.push_back({FormField::TEXT, "Record colors?", request.colours.choice, 13});
    fields.push_back({FormField::NOTE,
                      "    (no | yes | only for full info | @filename to point to a map file)", "",
                      0});
    fields.push_back({FormField::INTEGER, "# of colors", std::to_string(request.colours.count), 4});
    fields.push_back({FormField::NOTE, "    (if recording full color info)", "", 0});
  }
  fields.push_back({FormField::INTEGER, "Maximum line length", std::to_string(line_length), 4});
  fields.push_back(
      {FormField::NOTE, "    **** The following is for generating images in pieces ****", "", 0});
  fields.push_back({FormField::INTEGER, "X Multiples", "1", 3});
  fields.push_back({FormField::INTEGER, "Y Multiples", "1", 3});
  fields.push_back({FormField::TEXT, "Video mode", in.video_key, 4});

  for (;;) {
    // Cancelling saves nothing, but comments typed in an earlier failed attempt stay in the
    // settings.
    if (!form_dialog("Save Current Parameters", fields)) return;
    auto value = [&](std::string_view label) -> std::string& {
      for (FormField& f : fields)
        if (f.label == label) return f.value;
      // An unknown label falls back to the first field, so a mistyped one would read the file
      // name.
      return fields.front().value;
    };
    auto number = [&](std::string_view label, int fallback) {
      const std::string& v = value(label);
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // Text without a leading number gives the fallback; trailing characters are ignored, so
      // "12x" reads as 12.
      return end != v.c_str() && n >= INT32_MIN && n <= INT32_MAX ? static_cast<int>(n) : fallback;
    };
    request.file = value("Parameter file");
    request.name = value("Name");
    for (int i = 0; i < MAX_COMMENTS; ++i) {
      static const char* const LABELS[] = {"Main comment", "Second comment", "Third comment",
                                           "Fourth comment"};
      const std::string& c = value(LABELS[i]);
      request.comments[i] = {};
      for (size_t k = 0; k < c.size() && k < COMMENT_CHARS; ++k) request.comments[i][k] = c[k];
    }
    if (palette_readable) {
      std::string answer = value("Record colors?");
      // "only" is turned into a plain yes plus the colours_only flag. The flag is reset on other
      // answers because the request survives from one pass to the next.
      if (!answer.empty() && (answer[0] == 'o' || answer[0] == 'O')) {
        request.colours.colours_only = true;
        answer = "y";
      } else {
        request.colours.colours_only = false;
      }
      // Answers shrink to one lower-case letter, "No" to "n", but one starting with @ holds a file
      // name and is kept whole. An empty answer counts as yes.
      if (!answer.empty() && answer[0] != '@')
        answer = std::string(1, static_cast<char>(std::tolower(answer[0])));
      request.colours.choice = answer.empty() ? "y" : answer;
      const int count = number("# of colors", request.colours.count);
      // A count outside 1 to 256 is ignored and the previous one stays.
      if (count >= 1 && count <= 256) request.colours.count = count;
    }
    const int length = number("Maximum line length", line_length);
    if (length >= MIN_LINE_LENGTH && length <= MAX_LINE_LENGTH) line_length = length;
    request.line_length = line_length;
    request.tiles_x = number("X Multiples", 1);
    request.tiles_y = number("Y Multiples", 1);
    request.tile_video_key = value("Video mode");
    // A key that matches no mode leaves the tile size at 0 by 0.
    const int tile_mode = find_video_key(0, key_code_of_name(request.tile_video_key));
    request.tile_width = tile_mode >= 0 ? video_tables.builtin[tile_mode].width : 0;
    request.tile_height = tile_mode >= 0 ? video_tables.builtin[tile_mode].height : 0;
    // The size matters only when the image is split, so a single piece skips the check. A problem
    // brings the form back before anything is stored or written.
    if (request.tiles_x > 1 || request.tiles_y > 1) {
      const std::string problem =
          check_tiling(request.tiles_x, request.tiles_y, request.tile_width, request.tile_height);
      if (!problem.empty()) {
        stop_message(0, problem);
        continue;
      }
    }
    // The comments typed become the entry's comments.
    for (int i = 0; i < MAX_COMMENTS; ++i) s.state.entry_comments[i] = request.comments[i];
    std::vector<std::string> messages;
    const ParamSaveStatus status = save_parameter_file(request, in, ask_replace, messages);
    show_messages(messages, false);
    // The entry name is remembered only after a successful save, for the next dialog to offer; any
    // other status shows the form again.
    if (status == ParamSaveStatus::SAVED) {
      s.files.entry_name = {};
      for (size_t k = 0; k < request.name.size() && k < ENTRY_NAME_CHARS; ++k)
        s.files.entry_name[k] = request.name[k];
      return;
    }
  }
}

// Works without a dialog from one of three sources: an image file, the parameters alone, or a
// colour map. Returns 0 when the entry was saved and 2 on failure.
int make_parameter_file(const EndRequest& end) {
  Settings& s = program_settings();
  const std::string file = end.file.data(), entry = end.entry.data();
  const std::string image = text_of(s.files.image_to_load.data());
  // The bare directory "./" counts as no image name.
  const bool have_image = s.files.image_given != 0 && image != "./";
  ParamSaveRequest request;
  request.file = file;
  request.name = entry;
  request.makepar_mode = true;
  if (s.writer.max_line_length >= MIN_LINE_LENGTH && s.writer.max_line_length <= MAX_LINE_LENGTH)
    request.line_length = s.writer.max_line_length;
  ParamWriterInput in;
  if (have_image) {
    LoadedImage loaded;
    if (load_fractal_info(image, loaded) != 0) return 2;
    // Must come before the writer input is built, since that is read from the program's current
    // state.
    install_loaded_image(loaded);
    in = program_writer_input();
    // The file's own size replaces the one in the image state, and the comment variables pick it
    // up below.
    in.x_dots = loaded.located.file_x_dots;
    in.y_dots = loaded.located.file_y_dots;
    in.three_d_image = loaded.loaded_3d;
    // The loader leaves the palette alone while a parameter file is made: read it here.
    Palette palette{};
    const bool has_palette = gif_global_palette(image, palette);
    if (has_palette) in.palette = palette;
    request.colours.choice = has_palette ? "y" : "n";
    // A missing colour count is taken as 256, and larger ones are limited to 256.
    request.colours.count =
        loaded.located.file_colors > 0 ? std::min<int>(loaded.located.file_colors, 256) : 256;
  } else if (s.palette.map_given == 0 && s.palette.source != PALETTE_MAP) {
    // Neither an image nor a map: the description the parameters give.
    in = program_writer_input();
    request.colours.choice = "n";
  } else {
    in = program_writer_input();
    const std::string map = text_of(s.palette.map_name.data());
    Palette palette = s.palette.palette;
    // With PALETTE_MAP as the source, the palette in the settings is used as it is; otherwise the
    // named map is read now, and a failed read ends the run.
    if (s.palette.source != PALETTE_MAP && s.services.load_map_file != nullptr &&
        s.services.load_map_file(map.c_str(), palette) != 0)
      return 2;
    if (s.palette.source != PALETTE_MAP && s.services.load_map_file == nullptr) {
      stop_message(0, "Cannot read the map file " + map);
      return 2;
    }
    in.palette = palette;
    request.colours.choice = "y";
    // A map supplies colours and no image, so the entry is marked as colours only.
    request.colours.colours_only = true;
    request.colours.count = 256;
  }
  // Runs after all three branches because the expansion uses the final sizes in the input.
  offered_comments(in, request.comments, request.comments_given);
  std::vector<std::string> messages;
  const ParamSaveStatus status = save_parameter_file(request, in, nullptr, messages);
  show_messages(messages, true);
  if (status != ParamSaveStatus::SAVED) return 2;
  // The extension is added here for the printed line; the request keeps the name as given.
  std::string target = file;
  if (target.find('.') == std::string::npos) target += ".par";
  if (have_image || request.colours.choice == "n")
    std::printf("copying fractal info in GIF %s to PAR %s/%s\n", image.c_str(), target.c_str(),
                entry.c_str());
  else
    std::printf("copying color info in map %s to PAR %s/%s\n", s.palette.map_name.data(),
                target.c_str(), entry.c_str());
  return 0;
}

// The log is printed whether or not combining succeeded, and the status is passed on unchanged.
int make_multi_image(const EndRequest& end) {
  std::string log;
  const int status = combine_tiles(end.x, end.y, "", log);
  std::fputs(log.c_str(), stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace kal
